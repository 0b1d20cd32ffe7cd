// Every page of the garden at a desktop and a phone size, in both languages: axe-core finds no
// serious or critical violation (and where it cannot decide a text's contrast, the test measures it
// on the screenshot), nothing scrolls sideways, every tap target is at least 44 by 44 CSS pixels,
// and the page is in its language. A player plays through by keyboard alone at each size. Each page
// leaves a screenshot in GARDEN_TEST_OUTPUT: PAGE-SIZE-LANGUAGE.png.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, open, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import AxeBuilder from '@axe-core/playwright';
import { chromium } from 'playwright-core';

import { LAUNCH, contrastOverPixels, cropPicture, decodePng, startServer, stopServer } from './support.mjs';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const GARDEN_BIN = path.resolve(REPO_ROOT, process.env.GARDEN_BIN || 'build/release/garden');
const OUTPUT = path.resolve(REPO_ROOT, process.env.GARDEN_TEST_OUTPUT || 'build/release/browser-test-output');

const SIZES = {
  desktop: { viewport: { width: 1280, height: 800 } },
  phone: { viewport: { width: 375, height: 667 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
};
// The browser's locale sets Accept-Language; the page answers in the matching language.
const LANGUAGES = {
  'zh-Hans': { locale: 'zh-CN', reclaimed: /开垦/, sowed: /播/, harvested: /^从 2 号花圃 收获了一朵香芸/, spent: /花费/ },
  en: { locale: 'en-US', reclaimed: /reclaimed/, sowed: /Sowed/, harvested: /^Harvested 香芸 from Bed 2 into your basket/, spent: /Spent 1,000 silver/ },
};
const MIN_TARGET = 44;

/* ---------- What every page must pass ---------- */

// axe-core's serious and critical violations, and the contrast of every text axe could not judge
// (text over a gradient or a picture), measured on the screenshot with the text hidden.
async function accessibilityProblems(page) {
  // label-content-name-mismatch (WCAG 2.5.3) is one of axe's experimental rules, off unless asked for.
  const results = await new AxeBuilder({ page })
    .options({ rules: { 'label-content-name-mismatch': { enabled: true } } })
    .analyze();
  const problems = results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  const undecided = results.incomplete.find((result) => result.id === 'color-contrast');
  const selectors = (undecided?.nodes ?? []).map((node) => node.target.join(' '));
  if (selectors.length === 0) {
    return problems;
  }
  // The text of every undecided element is hidden (and its shadow) to see what lies under it, in
  // one screenshot; each text's colour is then compared with the pixels of its own content box
  // (the border and padding around it are not its background).
  const texts = await page.evaluate((all) => all.map((selector) => {
    const e = document.querySelector(selector);
    const style = getComputedStyle(e);
    const size = parseFloat(style.fontSize);
    const bold = Number(style.fontWeight) >= 700;
    const rgb = style.color.match(/[\d.]+/g).slice(0, 3).map(Number);
    const box = e.getBoundingClientRect();
    const edge = (side) => parseFloat(style[`border${side}Width`]) + parseFloat(style[`padding${side}`]);
    const clip = {
      x: Math.round(box.left + edge('Left') + window.scrollX),
      y: Math.round(box.top + edge('Top') + window.scrollY),
      width: Math.round(box.width - edge('Left') - edge('Right')),
      height: Math.round(box.height - edge('Top') - edge('Bottom')),
    };
    return { selector, rgb, large: size >= 24 || (bold && size >= 18.66), clip };
  }), selectors);
  await page.evaluate((all) => {
    for (const selector of all) {
      const e = document.querySelector(selector);
      for (const each of [e, ...e.querySelectorAll('*')]) {
        each.dataset.contrastWas ??= each.style.cssText;
        each.style.setProperty('color', 'transparent', 'important');
        each.style.setProperty('text-shadow', 'none', 'important');
        each.style.setProperty('-webkit-text-fill-color', 'transparent', 'important');
      }
    }
  }, selectors);
  const picture = decodePng(await page.screenshot({ fullPage: true, scale: 'css', animations: 'disabled', caret: 'hide' }));
  await page.evaluate(() => {
    for (const each of document.querySelectorAll('[data-contrast-was]')) {
      each.style.cssText = each.dataset.contrastWas;
      delete each.dataset.contrastWas;
    }
  });
  for (const text of texts) {
    const ratio = contrastOverPixels(text.rgb, cropPicture(picture, text.clip));
    const needed = text.large ? 3 : 4.5;
    if (ratio < needed) {
      problems.push(`color-contrast (measured): ${text.selector} has ${ratio.toFixed(2)}, needs ${needed}`);
    }
  }
  return problems;
}

// Elements a finger taps that are smaller than 44 x 44 CSS pixels.
async function smallTapTargets(page) {
  return page.evaluate((min) => {
    const small = [];
    const targets = document.querySelectorAll('a[href], button, input:not([type="hidden"]), select, textarea, summary, [role="button"]');
    for (const target of targets) {
      const box = target.getBoundingClientRect();
      const style = getComputedStyle(target);
      if (box.width === 0 || box.height === 0 || style.visibility === 'hidden' || target.closest('[hidden], dialog:not([open])')) {
        continue;
      }
      if (box.width < min - 0.5 || box.height < min - 0.5) {
        small.push(`${target.tagName.toLowerCase()} "${(target.innerText || target.name || '').trim().slice(0, 30)}" ${box.width.toFixed(0)}x${box.height.toFixed(0)}`);
      }
    }
    return small;
  }, MIN_TARGET);
}

async function checkPage(page, name, size, language) {
  await page.evaluate(() => document.fonts.ready);
  const problems = [];
  const lang = await page.evaluate(() => document.documentElement.lang);
  if (lang !== language) {
    problems.push(`<html lang="${lang}">, not ${language}`);
  }
  if ((await page.locator('.language-switch').count()) === 0) {
    problems.push('no language switch');
  }
  const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, view: window.innerWidth }));
  if (widths.page > widths.view) {
    problems.push(`scrolls sideways: ${widths.page} px wide in a ${widths.view} px view`);
  }
  problems.push(...(await smallTapTargets(page)).map((target) => `small tap target: ${target}`));
  problems.push(...(await accessibilityProblems(page)));
  await page.screenshot({ path: path.join(OUTPUT, `${name}-${size}-${language}.png`), fullPage: true });
  assert.deepEqual(problems, [], `${name} at ${size} in ${language}`);
}

/* ---------- Keyboard ---------- */

// Presses Tab (or Shift+Tab) until the focused element matches the selector.
async function tabTo(page, selector, backwards = false) {
  for (let presses = 0; presses < 80; presses += 1) {
    if (await page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector)) {
      return;
    }
    await page.keyboard.press(backwards ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`Tab never reached ${selector}`);
}

async function drawCount(page) {
  return Number(await page.locator('body').getAttribute('data-drawn'));
}

// Presses a key and waits until the garden has been drawn again and the message has settled.
async function pressAndRedraw(page, key) {
  const before = await drawCount(page);
  await page.keyboard.press(key);
  await page.waitForFunction((count) => Number(document.body.dataset.drawn) > count, before);
  await page.waitForFunction(() => document.querySelector('#plot').getAttribute('aria-busy') === 'false');
}

async function message(page) {
  return (await page.locator('#message').textContent()).trim();
}

/* ---------- The pages ---------- */

describe('every page at both sizes in both languages', { concurrency: 2 }, () => {
  let workDir;
  let dbFile;
  let server;
  let browser;

  const gardenCli = (...args) => execFileSync(GARDEN_BIN, [...args, '--db', dbFile], { encoding: 'utf8' });

  before(async () => {
    await mkdir(OUTPUT, { recursive: true });
    workDir = await mkdtemp(path.join(os.tmpdir(), 'garden-pages-'));
    dbFile = path.join(workDir, 'garden.db');
    gardenCli('init');
    gardenCli('player', 'add', '邻居', '--silver', '5000', '--member', 'yes');
    // The neighbour's garden: seeds, a tick time that never falls due, 25 beds of growth;kind;need.
    const beds = Array.from({ length: 25 }, (_, index) => ['0;0;0', '40;1;2', '100;3;0', '12;4;0', '55;2;4'][index % 5]);
    gardenCli('player', 'set', '邻居', '--hua', `7|2099-01-01 00:00:00|${beds.join('|')}|`);
    server = await startServer(GARDEN_BIN, dbFile, path.join(OUTPUT, 'pages-server.log'), 200000);
    browser = await chromium.launch(LAUNCH);
  });

  after(async () => {
    await browser?.close();
    if (server && server.proc.exitCode === null && server.proc.signalCode === null) {
      await stopServer(server);
    }
    if (workDir) {
      await rm(workDir, { recursive: true, force: true });
    }
  });

  for (const [size, device] of Object.entries(SIZES)) {
    for (const [language, words] of Object.entries(LANGUAGES)) {
      it(`${size}, ${language}: a keyboard-only play-through, and every page passes`, async () => {
        const context = await browser.newContext({ ...device, locale: words.locale });
        context.setDefaultTimeout(10000);
        const page = await context.newPage();
        const alerts = [];
        page.on('dialog', async (dialog) => {
          alerts.push(dialog.message());
          await dialog.accept();
        });
        const policyViolations = [];
        page.on('console', (entry) => {
          if (/Content Security Policy/i.test(entry.text())) {
            policyViolations.push(entry.text());
          }
        });
        try {
          const player = `园丁-${size}-${language}`;
          const url = server.url;

          await page.goto(`${url}login`);
          await checkPage(page, 'login', size, language);

          // Sign up by keyboard.
          await tabTo(page, '#signup-name');
          await page.keyboard.type(player);
          await page.keyboard.press('Tab');
          await page.keyboard.type('keyboard-only-1');
          await Promise.all([page.waitForURL(/\/garden\/$/), page.keyboard.press('Enter')]);
          await page.waitForFunction(() => document.querySelector('.plot-note:not([hidden])') !== null);
          assert.deepEqual(alerts.splice(0), ['提示：您第一次使用，请先开垦! ']);
          await checkPage(page, 'garden-wild', size, language);

          if (size === 'phone') {
            const layout = await page.evaluate(() => ({
              plotTop: document.querySelector('#plot').getBoundingClientRect().top,
              noteTop: document.querySelector('#plot-note').getBoundingClientRect().top,
              height: window.innerHeight,
            }));
            assert.ok(layout.noteTop < layout.height, `the hint to reclaim shows without scrolling: ${JSON.stringify(layout)}`);
            assert.ok(layout.plotTop < layout.height - 60, `the plot shows under the tools without scrolling: ${JSON.stringify(layout)}`);
          }

          // Reclaim, then sow the second bed, reached from the first with an arrow key.
          await tabTo(page, '#reclaim');
          await pressAndRedraw(page, 'Enter');
          alerts.splice(0);
          assert.match(await message(page), words.reclaimed);
          await tabTo(page, '[data-bed="0"]', true);
          await page.keyboard.press('ArrowRight');
          assert.equal(await page.evaluate(() => document.activeElement.dataset.bed), '1');
          await pressAndRedraw(page, 'Enter');
          await page.waitForFunction(() => /\d/.test(document.querySelector('#message').textContent) &&
            document.querySelector('#message').textContent.length > 30);
          assert.match(await message(page), words.sowed);
          await page.waitForFunction((spent) => new RegExp(spent).test(document.querySelector('#message').textContent), words.spent.source);
          assert.equal(await page.locator('[data-bed="1"]').getAttribute('data-state'), 'growing');

          // The garden at both sizes: every bed shows its number and nothing of its label is cut off.
          const beds = await page.evaluate(() => [...document.querySelectorAll('[data-bed]')].map((bed) => {
            const number = bed.querySelector('.bed-number').getBoundingClientRect();
            const clipped = [...bed.querySelectorAll('.kind, .state, .growth-text, .bed-number')]
              .filter((part) => part.offsetParent !== null && part.scrollWidth > part.clientWidth + 1)
              .map((part) => `${part.className}: ${part.textContent}`);
            return { number: number.width > 0 && number.height > 0, clipped };
          }));
          assert.ok(beds.every((bed) => bed.number), 'every bed shows its number');
          assert.deepEqual(beds.flatMap((bed) => bed.clipped), [], 'no bed label is cut off');
          await checkPage(page, 'garden', size, language);

          // A tool picked by keyboard, used on a bed, put away with Escape.
          await tabTo(page, '[data-tool="care1"]', true);
          await page.keyboard.press('Enter');
          assert.equal(await page.locator('[data-tool="care1"]').getAttribute('aria-pressed'), 'true');
          await tabTo(page, '[data-bed="1"]');
          await pressAndRedraw(page, 'Enter');
          assert.ok((await message(page)).length > 0, 'the message says what happened');
          await page.keyboard.press('Escape');
          assert.equal(await page.locator('[data-tool="care1"]').getAttribute('aria-pressed'), 'false');

          // A ripe flower harvested by keyboard: the bed asks for nothing but its harvest.
          const ripe = Array.from({ length: 25 }, (_, index) => (index === 1 ? '100;2;0' : '0;0;0'));
          gardenCli('player', 'set', player, '--hua', `2|2099-01-01 00:00:00|${ripe.join('|')}|`);
          await page.reload();
          await page.waitForFunction(() => Number(document.body.dataset.drawn) >= 1);
          await tabTo(page, '[data-bed="1"]');
          await pressAndRedraw(page, 'Enter');
          await page.waitForFunction((spent) => new RegExp(spent).test(document.querySelector('#message').textContent), words.spent.source);
          assert.match(await message(page), words.harvested);
          await page.locator('#items li[data-item="香芸"]').waitFor();

          // The visit page, reached by keyboard, showing the neighbour's garden.
          await tabTo(page, 'a[href="/garden/visit"]', true);
          await Promise.all([page.waitForURL(/\/garden\/visit$/), page.keyboard.press('Enter')]);
          await tabTo(page, '#toname');
          await page.keyboard.type('邻居');
          await page.keyboard.press('Enter');
          await page.waitForFunction(() => !document.querySelector('#visited-garden').hidden);
          await checkPage(page, 'visit', size, language);

          // Back to the garden and out, by keyboard: the session-ended page follows.
          await tabTo(page, '#back', true);
          await Promise.all([page.waitForURL(/\/garden\/$/), page.keyboard.press('Enter')]);
          await tabTo(page, 'form[action="/logout"] button', true);
          await Promise.all([page.waitForURL(/\/error\.asp\?id=440$/), page.keyboard.press('Enter')]);

          // Pages of the server's own: a missing page, a wrong method, an ended session.
          for (const [name, target] of [['not-found', 'no-such-page'], ['wrong-method', 'logout'], ['session-ended', 'error.asp?id=440']]) {
            await page.goto(`${url}${target}`);
            await checkPage(page, name, size, language);
          }
          // The switch: the other language, kept in a cookie for the next pages.
          const other = language === 'en' ? 'zh-Hans' : 'en';
          await Promise.all([page.waitForEvent('load'), page.locator(`.language-switch [data-language="${other}"]`).click()]);
          assert.equal(await page.evaluate(() => document.documentElement.lang), other);
          const cookies = await context.cookies();
          assert.equal(cookies.find((cookie) => cookie.name === 'garden_lang')?.value, other);
          await page.goto(`${url}login`);
          assert.equal(await page.evaluate(() => document.documentElement.lang), other);
          assert.deepEqual(policyViolations, [], 'nothing was refused under the pages\' policy');
        } catch (error) {
          await page.screenshot({ path: path.join(OUTPUT, `failed-pages-${size}-${language}.png`), fullPage: true }).catch(() => {});
          throw error;
        } finally {
          await context.close();
        }
      });
    }
  }
});

/* ---------- A database that fails ---------- */

// Overwrites the SQLite file and its WAL files in place with bytes that are no database, as a
// failing disk would: the connections the server holds open see it too.
async function spoilDatabase(file) {
  for (const each of [file, `${file}-wal`, `${file}-shm`]) {
    let handle;
    try {
      handle = await open(each, 'r+');
    } catch {
      continue; // no WAL file yet
    }
    const { size } = await handle.stat();
    await handle.write(Buffer.alloc(Math.max(size, 4096), 0x5a), 0, Math.max(size, 4096), 0);
    await handle.close();
  }
}

describe('an action the database cannot take', () => {
  for (const [language, words] of Object.entries({
    'zh-Hans': { locale: 'zh-CN', failed: '没有成功：现在连不上花园，所以什么也没有做，也没有扣银两。请稍后再试。现在读不到你的钱袋。' },
    en: { locale: 'en-US', failed: 'That did not work: the garden could not be reached just now, so nothing was done and nothing was charged. Try again in a moment. Your purse could not be read just now.' },
  })) {
    it(`says in ${language} that nothing was done and nothing was charged`, async () => {
      const workDir = await mkdtemp(path.join(os.tmpdir(), 'garden-failing-'));
      const dbFile = path.join(workDir, 'garden.db');
      execFileSync(GARDEN_BIN, ['init', '--db', dbFile]);
      const server = await startServer(GARDEN_BIN, dbFile, path.join(OUTPUT, `failing-${language}-server.log`), 200000);
      const browser = await chromium.launch(LAUNCH);
      try {
        const page = await browser.newPage({ locale: words.locale });
        page.on('dialog', (dialog) => dialog.accept());
        await page.goto(`${server.url}login`);
        await page.locator('#signup-name').fill('不走运');
        await page.locator('#signup-password').fill('unlucky-gardener');
        await Promise.all([page.waitForURL(/\/garden\/$/), page.locator('#signup-password').press('Enter')]);
        await page.locator('.plot-note:not([hidden])').waitFor();
        await page.locator('#reclaim').click();
        await page.waitForFunction(() => document.querySelector('.plot-note').hidden);
        await page.locator('#message').filter({ hasText: /\d/ }).waitFor();

        await spoilDatabase(dbFile);
        const [answer] = await Promise.all([
          page.waitForResponse((response) => new URL(response.url()).pathname === '/garden/show.asp'),
          page.locator('[data-bed="0"]').click(),
        ]);
        assert.equal(answer.status(), 503);
        await page.locator('#message').filter({ hasText: words.failed }).waitFor();
        assert.equal(await page.locator('#message').textContent(), words.failed);
        await page.screenshot({ path: path.join(OUTPUT, `failed-action-${language}.png`) });
      } finally {
        await browser.close();
        await stopServer(server);
        await rm(workDir, { recursive: true, force: true });
      }
    });
  }
});
