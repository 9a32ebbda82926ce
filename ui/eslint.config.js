// The page's lint: TypeScript's recommended rules, the rules of hooks (Preact's hooks follow
// the same rules as React's: called in the same order on every render, effects naming what they
// read) and no import cycles. useAsk takes a command and the values it reads, as an effect does,
// and is held to the same rule. The cycle rule follows value imports only (a type import vanishes
// from the built page), so the panels are held apart from their registry by name as well: what
// they share is in panels/contract.ts, a leaf, and none of them imports index.ts.
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}', 'test/**/*.ts'],
    plugins: { 'react-hooks': reactHooks, 'import-x': importX },
    settings: {
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.json'] })],
    },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': ['error', { additionalHooks: '^useAsk$' }],
      // As the compiler's noUnusedParameters: a leading underscore marks a parameter kept for
      // its place or its type.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
    },
  },
  {
    files: ['src/panels/**/*.{ts,tsx}'],
    rules: {
      '@typescript-eslint/no-restricted-imports': ['error', {
        patterns: [{
          regex: '^\\.(/index)?$',
          message: 'The registry imports every panel; take what panels share from ./contract.',
        }],
      }],
    },
  },
);
