// The page's lint: TypeScript's recommended rules and the rules of hooks (Preact's hooks follow
// the same rules as React's: called in the same order on every render, effects naming what they
// read). useAsk takes a command and the values it reads, as an effect does, and is held to the
// same rule.
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}', 'test/**/*.ts'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': ['error', { additionalHooks: '^useAsk$' }],
      // As the compiler's noUnusedParameters: a leading underscore marks a parameter kept for
      // its place or its type.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
);
