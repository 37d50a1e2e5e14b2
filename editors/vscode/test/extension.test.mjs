// The extension's client, without VS Code: `vscode` and the language client are stood in for,
// and activate() must start `yrnc lsp` (or the program the setting names) for .spin files and
// show the server's word count of the story in front.
//   node --test extension.test.mjs
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import Module from 'node:module';
import {dirname, join} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

function loadExtension(settings) {
  const started = [];
  const requests = [];
  const item = {
    text: '',
    shown: false,
    show() {
      this.shown = true;
    },
    hide() {
      this.shown = false;
    },
  };
  const editor = {document: {languageId: 'spin', uri: {toString: () => 'file:///tale.spin'}}};
  const vscode = {
    workspace: {
      getConfiguration: (section) => ({get: (key) => settings[`${section}.${key}`]}),
      onDidChangeTextDocument: () => ({dispose() {}}),
    },
    window: {
      activeTextEditor: editor,
      createStatusBarItem: () => item,
      onDidChangeActiveTextEditor: () => ({dispose() {}}),
    },
    StatusBarAlignment: {Left: 1, Right: 2},
  };
  class LanguageClient {
    constructor(id, name, server, client) {
      started.push({id, name, server, client});
    }
    async start() {}
    async stop() {}
    async sendRequest(method, params) {
      requests.push({method, params});
      return {words: 12345, pages: 67, labels: []};
    }
  }
  const client = {LanguageClient, TransportKind: {stdio: 0}};
  const load = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return vscode;
    if (request === 'vscode-languageclient/node') return client;
    return load.call(this, request, ...rest);
  };
  const path = join(here, '..', 'extension.js');
  delete require.cache[path];
  try {
    return {extension: require(path), started, requests, item};
  } finally {
    Module._load = load;
  }
}

test('starts yrnc lsp for .spin files and shows the word count', async () => {
  const {extension, started, requests, item} = loadExtension({});
  const context = {subscriptions: []};
  await extension.activate(context);
  assert.equal(started.length, 1);
  const {server, client} = started[0];
  assert.deepEqual([server.run.command, ...server.run.args], ['yrnc', 'lsp']);
  assert.deepEqual(
    client.documentSelector.map((s) => s.language),
    ['spin', 'spin'],
  );
  await new Promise((resolve) => {
    setTimeout(resolve, 400);
  });
  assert.equal(requests[0].method, 'yarnspin/wordCount');
  assert.equal(requests[0].params.textDocument.uri, 'file:///tale.spin');
  assert.equal(item.text, `${(12345).toLocaleString()} words`);
  assert.ok(item.shown);
  assert.ok(context.subscriptions.length >= 3);
  await extension.deactivate();
});

test('the setting names another yrnc', async () => {
  const {extension, started} = loadExtension({'yarnspin.yrncPath': '/opt/yarnspin/bin/yrnc'});
  await extension.activate({subscriptions: []});
  assert.equal(started[0].server.run.command, '/opt/yarnspin/bin/yrnc');
  await extension.deactivate();
});
