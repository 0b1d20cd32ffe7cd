// The pages' own formatter (web/pages/messages.js) against the catalogs: it reads the same ICU
// MessageFormat patterns the host formats with ICU, and gives the same texts for the same plurals
// and numbers (the host's side of these examples is in tests/message_catalog_test.cpp).

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const SCRIPT = readFileSync(path.join(REPO_ROOT, 'web/pages/messages.js'), 'utf8');

// The script as a page of that language runs it, with the catalog in its data block.
function pageFormatter(language) {
  const catalog = readFileSync(path.join(REPO_ROOT, `web/messages/${language}.json`), 'utf8');
  const document = {
    documentElement: { lang: language },
    getElementById: (id) => (id === 'messages' ? { textContent: catalog } : null),
  };
  const context = vm.createContext({ document });
  vm.runInContext(SCRIPT, context);
  return (key, values) => vm.runInContext('t(key, values)', Object.assign(context, { key, values }));
}

describe('the pages\' message formatter', () => {
  const english = pageFormatter('en');
  const chinese = pageFormatter('zh-Hans');

  it('chooses the plural form by the language\'s rules and groups numbers', () => {
    const cases = [
      [english, 'login.tooManyForName', { seconds: 1 }, 'Too many login attempts for this name. Wait 1 second and try again.'],
      [english, 'login.tooManyForName', { seconds: 12 }, 'Too many login attempts for this name. Wait 12 seconds and try again.'],
      [chinese, 'login.tooManyForName', { seconds: 1 }, '这个名字的登录尝试太多了。请等 1 秒再试。'],
      [english, 'cost.spent', { silver: 12000 }, 'Spent 12,000 silver.'],
      [chinese, 'cost.spent', { silver: 12000 }, '花费了 12,000 两银子。'],
      [english, 'done.seedsCollected', { gained: 1, bed: 'Bed 3', seeds: 1234, now: 'Bed 3: empty' },
        'Collected 1 seed from Bed 3: you have 1,234 now. Now Bed 3: empty.'],
      [english, 'done.seedsCollected', { gained: 3, bed: 'Bed 3', seeds: 4, now: 'Bed 3: empty' },
        'Collected 3 seeds from Bed 3: you have 4 now. Now Bed 3: empty.'],
      [english, 'alert.firstReclaim', { seeds: 3 }, 'Your plot is reclaimed, and the garden gave you 3 seeds to start with.'],
      [english, 'alert.reclaimAgain', { seeds: 1 }, 'Your plot is reclaimed afresh, and the garden gave you 1 seed.'],
      [chinese, 'bed.title', { number: 9 }, '9 号花圃'],
      [english, 'no.such.key', {}, 'no.such.key'],
    ];
    for (const [format, key, values, expected] of cases) {
      assert.equal(format(key, values), expected, key);
    }
  });

  it('formats every text of both catalogs without leaving a brace', () => {
    for (const [language, format] of [['en', english], ['zh-Hans', chinese]]) {
      const catalog = JSON.parse(readFileSync(path.join(REPO_ROOT, `web/messages/${language}.json`), 'utf8'));
      for (const [key, pattern] of Object.entries(catalog)) {
        const names = new Set([...pattern.matchAll(/\{\s*([A-Za-z]+)\s*[,}]/g)].map((match) => match[1]));
        const values = Object.fromEntries([...names].map((name) => [name, 2]));
        const text = format(key, values);
        assert.ok(!/[{}]/.test(text), `${language} ${key}: ${text}`);
      }
    }
  });
});
