// The rules for the project's JavaScript, for every part of the tree: the web page's modules
// (platform/web/page), its tests (tests/web), the benchmarks (bench) and the editor extension
// (editors). scripts/check-js.sh runs eslint with them; prettier (.prettierrc.json) owns the
// layout, so no rule here is about layout.
//
// The file imports nothing: the tools are installed beside the build, not in the tree, so the
// rules are written out here (eslint's recommended set, and a few more that catch real
// faults) instead of being taken from a package.

const problems = {
  'constructor-super': 'error',
  'for-direction': 'error',
  'getter-return': 'error',
  'no-async-promise-executor': 'error',
  'no-case-declarations': 'error',
  'no-class-assign': 'error',
  'no-compare-neg-zero': 'error',
  'no-cond-assign': 'error',
  'no-const-assign': 'error',
  'no-constant-binary-expression': 'error',
  'no-constant-condition': ['error', {checkLoops: false}],
  'no-control-regex': 'error',
  'no-debugger': 'error',
  'no-delete-var': 'error',
  'no-dupe-args': 'error',
  'no-dupe-class-members': 'error',
  'no-dupe-else-if': 'error',
  'no-dupe-keys': 'error',
  'no-duplicate-case': 'error',
  'no-empty': ['error', {allowEmptyCatch: true}],
  'no-empty-character-class': 'error',
  'no-empty-pattern': 'error',
  'no-ex-assign': 'error',
  'no-fallthrough': 'error',
  'no-func-assign': 'error',
  'no-global-assign': 'error',
  'no-import-assign': 'error',
  'no-invalid-regexp': 'error',
  'no-irregular-whitespace': 'error',
  'no-loss-of-precision': 'error',
  'no-misleading-character-class': 'error',
  'no-new-native-nonconstructor': 'error',
  'no-nonoctal-decimal-escape': 'error',
  'no-obj-calls': 'error',
  'no-octal': 'error',
  'no-prototype-builtins': 'error',
  'no-redeclare': 'error',
  'no-regex-spaces': 'error',
  'no-self-assign': 'error',
  'no-setter-return': 'error',
  'no-shadow-restricted-names': 'error',
  'no-sparse-arrays': 'error',
  'no-this-before-super': 'error',
  'no-undef': 'error',
  'no-unexpected-multiline': 'error',
  'no-unreachable': 'error',
  'no-unsafe-finally': 'error',
  'no-unsafe-negation': 'error',
  'no-unsafe-optional-chaining': 'error',
  'no-unused-labels': 'error',
  'no-unused-private-class-members': 'error',
  'no-unused-vars': ['error', {args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none'}],
  'no-useless-backreference': 'error',
  'no-useless-catch': 'error',
  'no-useless-escape': 'error',
  'no-with': 'error',
  'require-yield': 'error',
  'use-isnan': 'error',
  'valid-typeof': 'error',
  // Beyond the recommended set.
  eqeqeq: ['error', 'always'],
  'no-eval': 'error',
  'no-implied-eval': 'error',
  'no-new-func': 'error',
  'no-script-url': 'error',
  'no-var': 'error',
  'prefer-const': 'error',
  'no-shadow': 'error',
  'no-throw-literal': 'error',
  'no-promise-executor-return': 'error',
  'no-self-compare': 'error',
  'no-template-curly-in-string': 'error',
  'no-unmodified-loop-condition': 'error',
  'no-use-before-define': ['error', {functions: false, classes: false, variables: true}],
};

const common = [
  'globalThis',
  'console',
  'setTimeout',
  'clearTimeout',
  'setInterval',
  'clearInterval',
  'queueMicrotask',
  'URL',
  'TextEncoder',
  'TextDecoder',
  'WebAssembly',
  'structuredClone',
  'AbortController',
  'fetch',
];
const browser = [
  'window',
  'document',
  'navigator',
  'location',
  'performance',
  'requestAnimationFrame',
  'cancelAnimationFrame',
  'atob',
  'btoa',
  'Blob',
  'File',
  'FileReader',
  'Event',
  'KeyboardEvent',
  'CustomEvent',
  'MutationObserver',
  'ResizeObserver',
  'DOMException',
  'Storage',
  'AudioContext',
  'HTMLElement',
  'matchMedia',
  'getComputedStyle',
];
const node = ['process', 'Buffer', '__dirname', '__filename'];
const globals = (names, writable = []) =>
  Object.fromEntries([
    ...names.map((n) => [n, 'readonly']),
    ...writable.map((n) => [n, 'writable']),
  ]);

export default [
  {ignores: ['build*/**', '**/node_modules/**']},
  {
    // The page's modules run in the browser.
    files: ['platform/web/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      // Module is the settings object that the reader's runtime (emscripten) reads.
      globals: globals([...common, ...browser], ['Module']),
    },
    rules: problems,
  },
  {
    // Tests, benchmarks and tools run in Node; a test's page functions run in the browser.
    files: ['**/*.mjs', 'editors/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      // Module: what a test's function run in the page sees of the reader's runtime.
      globals: globals([...common, ...node, ...browser, 'Module']),
    },
    rules: problems,
  },
  {
    // The VS Code extension itself is a CommonJS module, as VS Code loads extensions.
    files: ['editors/vscode/extension.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'commonjs',
      globals: globals([...common, ...node, 'require', 'module', 'exports']),
    },
    rules: problems,
  },
];
