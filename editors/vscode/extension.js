// The yarnspin stories extension: starts `yrnc lsp`, the language server that is yrnc's own
// compiler, for .spin files, and shows the word count of the story in the status bar.
'use strict';

const vscode = require('vscode');
const {LanguageClient, TransportKind} = require('vscode-languageclient/node');

let client;

// The words readers see, from the server's yarnspin/wordCount, for the story in front.
async function showWordCount(item) {
  const editor = vscode.window.activeTextEditor;
  if (!client || !editor || editor.document.languageId !== 'spin') {
    item.hide();
    return;
  }
  try {
    const count = await client.sendRequest('yarnspin/wordCount', {
      textDocument: {uri: editor.document.uri.toString()},
    });
    item.text = `${count.words.toLocaleString()} words`;
    item.tooltip = `${count.pages} pages; the words readers see (as yrnc stats counts them)`;
    item.show();
  } catch {
    item.hide();
  }
}

async function activate(context) {
  const command = vscode.workspace.getConfiguration('yarnspin').get('yrncPath') || 'yrnc';
  const server = {command, args: ['lsp'], transport: TransportKind.stdio};
  client = new LanguageClient(
    'yarnspin',
    'yarnspin stories (yrnc lsp)',
    {run: server, debug: server},
    {
      documentSelector: [
        {scheme: 'file', language: 'spin'},
        {scheme: 'untitled', language: 'spin'},
      ],
    },
  );
  const item = vscode.window.createStatusBarItem(vscode.StatusBarAlignment.Right, 100);
  context.subscriptions.push(item);
  let timer;
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(() => showWordCount(item), 300);
  };
  context.subscriptions.push(
    vscode.window.onDidChangeActiveTextEditor(later),
    vscode.workspace.onDidChangeTextDocument(later),
  );
  await client.start();
  later();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = {activate, deactivate};
