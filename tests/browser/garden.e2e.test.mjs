// End-to-end: a player plays the garden in a real browser against the real server on a fresh
// SQLite file. The garden's stored text is read and shaped with the garden command line, so each
// step checks what the page shows against what the database holds.
//
// Environment: GARDEN_BIN (the garden binary, default build/release/garden) and
// GARDEN_TEST_OUTPUT (folder for the screenshot and the server log), both relative to the
// repository root unless absolute.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { LAUNCH, startServer, stopServer } from './support.mjs';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const GARDEN_BIN = path.resolve(REPO_ROOT, process.env.GARDEN_BIN || 'build/release/garden');
const OUTPUT = path.resolve(REPO_ROOT, process.env.GARDEN_TEST_OUTPUT || 'build/release/browser-test-output');

const STARTING_SILVER = 200000;
const ACTION_PRICE = 1000;
const FLOWER_NAMES = ['烈焰', '忧梦', '香芸', '冰雪', '逸韵'];
const NO_TICK = '2099-01-01 00:00:00'; // a tick time that never falls due while the suite runs

// The player plays under a name that needs HTML escaping; the neighbour's name does too.
const PLAYER = '小园丁<i>&';
const PASSWORD = 'tulip-bulb-42';
const NEIGHBOUR = '邻居<b>阿花</b>';
const NOBODY = "无名氏'<x>";

const ALERTS = {
  reclaimFirst: '提示：您第一次使用，请先开垦! ',
  firstReclaim: '提示：您是第一次播种，送\n你3颗种子请开始吧!',
  reclaimAgain: '提示：重新开垦完成，送\n你1颗种子,重新来吧!',
  notRipe: '提示：此花并没有成熟!',
  wrongCare: (need, actid, bed) => `提示：${need}_${actid}_${bed}操作方法不对哟或花已成熟! `,
  notPlanted: (name) => `提示：[${name}]并没有种花! `,
};

const CARE_LABELS = { 1: 'Needs water', 2: 'Needs fertilizer', 3: 'Needs weeding', 4: 'Has bugs' };

/* ---------- The garden command line ---------- */

let dbFile;

function gardenCli(...args) {
  return execFileSync(GARDEN_BIN, [...args, '--db', dbFile], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// A player's row from "garden player show": "column: value" lines, "column (null)" for a null.
function readPlayer(name) {
  const row = {};
  for (const line of gardenCli('player', 'show', name).split('\n')) {
    const valued = /^(.+?): (.*)$/.exec(line);
    const nulled = /^(\S+) \(null\)$/.exec(line);
    if (valued) {
      row[valued[1]] = valued[2];
    } else if (nulled) {
      row[nulled[1]] = null;
    }
  }
  assert.ok('银两' in row && 'hua' in row && 'w7' in row, `unexpected player show output for ${name}`);
  return row;
}

function playerExists() {
  try {
    execFileSync(GARDEN_BIN, ['player', 'show', PLAYER, '--db', dbFile], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function storedSilver(name) {
  return Number(readPlayer(name)['银两']);
}

// The garden text: seeds | tick time | 25 beds of growth;kind;need | (28 elements).
function parseGarden(text) {
  assert.equal(typeof text, 'string', 'the player has no garden text');
  const pieces = text.split('|');
  assert.equal(pieces.length, 28, `garden text has ${pieces.length} elements: ${text}`);
  return {
    seeds: Number(pieces[0]),
    tick: pieces[1],
    beds: pieces.slice(2, 27).map((bed) => {
      const [growth, kind, need] = bed.split(';').map(Number);
      return { growth, kind, need };
    }),
  };
}

function gardenText(garden) {
  const beds = garden.beds.map((bed) => `${bed.growth};${bed.kind};${bed.need}`);
  return `${[String(garden.seeds), garden.tick, ...beds].join('|')}|`;
}

function storedGarden(name) {
  return parseGarden(readPlayer(name).hua);
}

function storeGarden(name, garden) {
  gardenCli('player', 'set', name, '--hua', gardenText(garden));
}

// Changes some beds of the stored garden; the tick time is set so that no tick falls due unless asked.
function storeBeds(name, changes, tick = NO_TICK) {
  const garden = storedGarden(name);
  for (const [bed, value] of Object.entries(changes)) {
    garden.beds[Number(bed)] = value;
  }
  garden.tick = tick;
  storeGarden(name, garden);
  return garden;
}

// A "YYYY-MM-DD HH:MM:SS" wall-clock text moved by some seconds (calendar arithmetic only).
function shiftTickTime(text, seconds) {
  const match = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text);
  assert.ok(match, `tick time '${text}' is not YYYY-MM-DD HH:MM:SS`);
  const [year, month, day, hour, minute, second] = match.slice(1).map(Number);
  const moved = new Date(Date.UTC(year, month - 1, day, hour, minute, second) + seconds * 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${moved.getUTCFullYear()}-${two(moved.getUTCMonth() + 1)}-${two(moved.getUTCDate())} ` +
    `${two(moved.getUTCHours())}:${two(moved.getUTCMinutes())}:${two(moved.getUTCSeconds())}`;
}

// What a bed with this stored text should show.
function expectedState({ growth, need }) {
  if (growth >= 100) {
    return 'ripe';
  }
  if (need >= 1 && need <= 4) {
    return `need${need}`;
  }
  return growth <= 0 ? 'empty' : 'growing';
}

/* ---------- The browser ---------- */

// Every native dialog is recorded and accepted.
function recordDialogs(page) {
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    await dialog.accept();
  });
  return dialogs;
}

// Every action the page posts into the frame, as its form fields.
function recordActions(page) {
  const posts = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/garden/show.asp') {
      posts.push(Object.fromEntries(new URLSearchParams(request.postData() ?? '')));
    }
  });
  return posts;
}

async function waitUntil(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function drawCount(page) {
  return Number(await page.locator('body').getAttribute('data-drawn'));
}

// Runs a page action and waits until the garden has been drawn again after it.
async function andRedraw(page, action) {
  const before = await drawCount(page);
  await action();
  await page.waitForFunction((count) => Number(document.body.dataset.drawn) > count, before);
}

async function openGarden(page, url) {
  await page.goto(`${url}garden/`);
  await page.waitForFunction(() => Number(document.body.dataset.drawn) >= 1);
}

async function reloadGarden(page) {
  await page.reload();
  await page.waitForFunction(() => Number(document.body.dataset.drawn) >= 1);
}

// A bed as shown: its data, its visible text and its accessible name (from the browser's
// accessibility tree: a button's name comes from its text, a picture's from its label).
async function bedOnPage(page, index) {
  const bed = page.locator(`[data-bed="${index}"]`);
  const shown = await bed.evaluate((element) => ({
    tag: element.tagName,
    state: element.dataset.state,
    growth: Number(element.dataset.growth),
    kind: Number(element.dataset.kind),
    text: element.innerText,
  }));
  // A line of YAML: "- button "NAME"", quoted once more when the name holds ": ".
  const named = /^- '?(?:button|img) "(.*?)"'?$/m.exec(await bed.ariaSnapshot());
  return { ...shown, label: named ? named[1] : null };
}

async function waitForValue(page, selector, expected) {
  await page.waitForFunction(
    ([sel, value]) => document.querySelector(sel)?.dataset.value === value,
    [selector, String(expected)],
  );
}

function takeMessages(dialogs) {
  return dialogs.splice(0).map((dialog) => dialog.message);
}

/* ---------- The play-through ---------- */

describe('the garden in a browser', () => {
  let workDir;
  let server;
  let browser;
  let context;
  let page;
  let dialogs;
  let actions;
  let url;
  let silver = STARTING_SILVER; // what the player should hold now
  let sownKind;
  let policyViolations; // what the browser refused under the pages' Content-Security-Policy

  // Each step starts from the silver the player holds now and leaves a screenshot behind when it fails.
  function step(title, body) {
    it(title, async () => {
      try {
        if (playerExists()) {
          silver = storedSilver(PLAYER);
        }
        await body();
      } catch (error) {
        const file = path.join(OUTPUT, `failed-${title.replace(/[^a-z0-9]+/gi, '-').slice(0, 60)}.png`);
        await page?.screenshot({ path: file, fullPage: true }).catch(() => {});
        throw error;
      }
    });
  }

  async function expectSilver(expected) {
    silver = expected;
    assert.equal(storedSilver(PLAYER), expected, 'silver in the database');
    await waitForValue(page, '#silver', expected);
  }

  before(async () => {
    await mkdir(OUTPUT, { recursive: true });
    workDir = await mkdtemp(path.join(os.tmpdir(), 'garden-browser-'));
    dbFile = path.join(workDir, 'garden.db');
    gardenCli('init');
    server = await startServer(GARDEN_BIN, dbFile, path.join(OUTPUT, 'server.log'), STARTING_SILVER);
    url = server.url;
    browser = await chromium.launch(LAUNCH);
    context = await browser.newContext({ viewport: { width: 1200, height: 900 }, locale: 'en-US' });
    context.setDefaultTimeout(10000);
    page = await context.newPage();
    dialogs = recordDialogs(page);
    actions = recordActions(page);
    // Chromium reports every refusal under a Content-Security-Policy on the console of the frame
    // (the garden page or its show.asp and look.asp frames).
    policyViolations = [];
    page.on('console', (message) => {
      if (/Content Security Policy/i.test(message.text())) {
        policyViolations.push(message.text());
      }
    });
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

  step('a taken name is refused on sign-up with an escaped message', async () => {
    gardenCli('player', 'add', NEIGHBOUR, '--silver', '5000', '--member', 'yes');
    await page.goto(`${url}login`);
    await page.locator('#signup-name').fill(NEIGHBOUR);
    await page.locator('#signup-password').fill('whatever-1');
    const [response] = await Promise.all([
      page.waitForResponse((r) => new URL(r.url()).pathname === '/signup'),
      page.getByRole('button', { name: 'Sign up' }).click(),
    ]);
    assert.equal(response.status(), 409);
    await page.waitForLoadState();
    const message = page.locator('#message');
    assert.match(await message.textContent(), /exists already/);
    assert.ok((await message.textContent()).includes(NEIGHBOUR), 'the message names the player, as text');
    assert.equal(await message.locator('b').count(), 0, 'the name was not read as markup');
  });

  step('without a session the root leads to the log-in page; pages are served, templates are not', async () => {
    await page.goto(url);
    assert.equal(page.url(), `${url}login`);
    const css = await page.request.get(`${url}static/garden.css`);
    assert.equal(css.status(), 200);
    assert.match(css.headers()['content-type'], /^text\/css/);
    const script = await page.request.get(`${url}static/garden.js`);
    assert.equal(script.status(), 200);
    assert.match(await script.text(), /function gg\(/);
    const template = await page.request.get(`${url}static/garden.html`);
    assert.equal(template.status(), 404, 'an HTML template is not a static file');
    const purse = await page.request.get(`${url}garden/purse`);
    assert.equal(purse.status(), 401);
  });

  step('signing up opens an unreclaimed garden', async () => {
    await page.goto(`${url}login`);
    assert.equal(await page.locator('#message').isVisible(), false, 'no message on a fresh log-in page');
    await page.getByRole('region', { name: /Sign up/ }).getByLabel('Player name').fill(PLAYER);
    await page.getByRole('region', { name: /Sign up/ }).getByLabel('Password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign up' }).click();
    await page.waitForURL(`${url}garden/`);
    assert.equal(await page.locator('#player').textContent(), PLAYER);
    assert.equal(await page.locator('#player i').count(), 0, 'the player name was not read as markup');
    await waitUntil(() => dialogs.length > 0, 'the reclaim-first alert');
    assert.deepEqual(takeMessages(dialogs), [ALERTS.reclaimFirst]);
    await page.locator('#plot-note').waitFor({ state: 'visible' });
    assert.match(await page.locator('#plot-note').textContent(), /Reclaim/);
    await expectSilver(STARTING_SILVER);
    assert.equal(await page.locator('#member').getAttribute('data-member'), '0');
    assert.equal(await page.locator('#items li[data-item]').count(), 0);
    assert.equal(readPlayer(PLAYER).hua, null, 'no garden before reclaiming');
    const root = await page.request.get(url, { maxRedirects: 0 });
    assert.equal(root.status(), 302);
    assert.equal(new URL(root.headers().location, url).pathname, '/garden/');
  });

  step('reclaiming an untouched plot needs no confirmation and gives 3 seeds', async () => {
    await andRedraw(page, () => page.locator('#reclaim').click());
    assert.equal(await page.locator('#confirm-reclaim').evaluate((d) => d.open), false);
    assert.deepEqual(takeMessages(dialogs), [ALERTS.firstReclaim]);
    assert.deepEqual(actions.at(-1), { actid: '8', flowerid: '0' });
    const stored = storedGarden(PLAYER);
    assert.equal(stored.seeds, 3);
    await waitForValue(page, '#seeds', 3);
    assert.equal(await page.locator('[data-bed]').count(), 25);
    assert.equal(await page.locator('[data-bed][data-state="empty"]').count(), 25);
    assert.equal(await page.locator('#plot-note').isVisible(), false);
    await expectSilver(silver - ACTION_PRICE);
  });

  step('clicking an empty bed sows it', async () => {
    await andRedraw(page, () => page.locator('[data-bed="7"]').click());
    assert.deepEqual(actions.at(-1), { actid: '7', flowerid: '7' });
    const stored = storedGarden(PLAYER);
    assert.equal(stored.seeds, 2);
    assert.equal(stored.beds[7].growth, 1);
    assert.equal(stored.beds[7].need, 0);
    sownKind = stored.beds[7].kind;
    const bed = await bedOnPage(page, 7);
    assert.equal(bed.state, 'growing');
    assert.equal(bed.growth, 1);
    assert.equal(bed.kind, sownKind);
    assert.equal(bed.label, `Bed 8 ${FLOWER_NAMES[sownKind]} 1/100 Growing`);
    assert.ok(bed.text.includes(FLOWER_NAMES[sownKind]) && bed.text.includes('1/100') && bed.text.includes('Growing'), bed.text);
    await waitForValue(page, '#seeds', 2);
    await expectSilver(silver - ACTION_PRICE);
  });

  step('a due growth tick makes the sown bed ask for care, which the matching tool answers', async () => {
    const stored = storedGarden(PLAYER);
    stored.tick = shiftTickTime(stored.tick, -300);
    storeGarden(PLAYER, stored);
    await reloadGarden(page);
    const ticked = storedGarden(PLAYER);
    const need = ticked.beds[7].need;
    assert.ok(need >= 1 && need <= 4, `the tick gave bed 7 a need: ${need}`);
    assert.notEqual(ticked.tick, stored.tick, 'the tick time moved on');
    const asking = await bedOnPage(page, 7);
    assert.equal(asking.state, `need${need}`);
    assert.equal(asking.growth, 1);
    assert.ok(asking.text.includes(CARE_LABELS[need]), asking.text);
    await expectSilver(silver); // a tick is free

    const tool = page.locator(`[data-tool="care${need}"]`);
    await tool.click();
    assert.equal(await tool.getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('[data-tool][aria-pressed="true"]').count(), 1);
    await andRedraw(page, () => page.locator('[data-bed="7"]').click());
    assert.deepEqual(actions.at(-1), { actid: String(need), flowerid: '7' });
    const cared = await bedOnPage(page, 7);
    assert.equal(cared.state, 'growing');
    assert.equal(cared.growth, 2);
    assert.deepEqual(storedGarden(PLAYER).beds[7], { growth: 2, kind: sownKind, need: 0 });
    await expectSilver(silver - ACTION_PRICE);
    assert.deepEqual(takeMessages(dialogs), []);
    await tool.click();
    assert.equal(await tool.getAttribute('aria-pressed'), 'false');
  });

  step('with the keyboard alone a bed is reached with Tab and cared for with Enter', async () => {
    const need = 3;
    storeBeds(PLAYER, { 7: { growth: 2, kind: sownKind, need } });
    await reloadGarden(page);
    assert.equal((await bedOnPage(page, 7)).state, `need${need}`);
    let focused = null;
    for (let presses = 0; presses < 60 && focused?.bed !== '7'; presses += 1) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => {
        const element = document.activeElement;
        const labelled = element.getAttribute('aria-label') || element.innerText.trim() ||
          [...(element.labels ?? [])].map((label) => label.innerText).join(' ');
        const style = getComputedStyle(element);
        return {
          bed: element.dataset.bed ?? null,
          name: labelled,
          outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
          tag: element.tagName,
        };
      });
      assert.ok(focused.name, `a focused ${focused.tag} has no label`);
      assert.ok(focused.outline, `a focused ${focused.tag} (${focused.name}) shows no focus outline`);
    }
    assert.equal(focused?.bed, '7', 'Tab reached bed 8');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.bed), '12');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.bed), '7');
    await andRedraw(page, () => page.keyboard.press('Enter'));
    assert.deepEqual(actions.at(-1), { actid: String(need), flowerid: '7' });
    assert.deepEqual(storedGarden(PLAYER).beds[7], { growth: 3, kind: sownKind, need: 0 });
    const bed = await bedOnPage(page, 7);
    assert.equal(bed.state, 'growing');
    assert.equal(bed.growth, 3);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.bed), '7', 'focus stays on the bed');
    await expectSilver(silver - ACTION_PRICE);
  });

  step('a wrong care is refused with an alert and leaves the bed as it was', async () => {
    storeBeds(PLAYER, { 7: { growth: 3, kind: sownKind, need: 1 } });
    await reloadGarden(page);
    await page.locator('[data-tool="care3"]').click();
    await andRedraw(page, () => page.locator('[data-bed="7"]').click());
    await page.locator('[data-tool="care3"]').click();
    assert.deepEqual(actions.at(-1), { actid: '3', flowerid: '7' });
    assert.deepEqual(takeMessages(dialogs), [ALERTS.wrongCare(1, 3, 7)]);
    assert.deepEqual(storedGarden(PLAYER).beds[7], { growth: 3, kind: sownKind, need: 1 });
    const bed = await bedOnPage(page, 7);
    assert.equal(bed.state, 'need1');
    assert.equal(bed.growth, 3);
    // The coded alert (need 1, action 3, bed 7 counted from 0) is told in words, with the bed as
    // the player sees it numbered.
    await page.waitForFunction(() => /Spent/.test(document.querySelector('#message').textContent));
    assert.equal(await page.locator('#message').textContent(),
      'Bed 8 needs water, so Weed did nothing there (or the flower is ripe already). Spent 1,000 silver.');
    await expectSilver(silver - ACTION_PRICE); // the component charges for the attempt too
  });

  step('the last care ripens a flower and harvesting it fills the item list', async () => {
    storeBeds(PLAYER, { 7: { growth: 99, kind: sownKind, need: 1 } });
    await reloadGarden(page);
    await andRedraw(page, () => page.locator('[data-bed="7"]').click());
    assert.deepEqual(actions.at(-1), { actid: '1', flowerid: '7' });
    assert.deepEqual(storedGarden(PLAYER).beds[7], { growth: 100, kind: sownKind, need: 0 });
    const ripe = await bedOnPage(page, 7);
    assert.equal(ripe.state, 'ripe');
    assert.equal(ripe.growth, 100);
    assert.ok(ripe.text.includes('Ripe') && ripe.text.includes('100/100'), ripe.text);
    assert.equal(ripe.label, `Bed 8 ${FLOWER_NAMES[sownKind]} 100/100 Ripe`);
    await expectSilver(silver - ACTION_PRICE);

    await page.locator('[data-tool="harvest"]').click();
    await andRedraw(page, () => page.locator('[data-bed="7"]').click());
    await page.locator('[data-tool="harvest"]').click();
    assert.deepEqual(actions.at(-1), { actid: '5', flowerid: '7' });
    assert.deepEqual(takeMessages(dialogs), []);
    assert.equal((await bedOnPage(page, 7)).state, 'empty');
    assert.equal(readPlayer(PLAYER).w7, `${FLOWER_NAMES[sownKind]}|1;`);
    const item = page.locator(`#items li[data-item="${FLOWER_NAMES[sownKind]}"]`);
    await item.waitFor();
    assert.match(await item.innerText(), /×\s*1/);
    await expectSilver(silver - ACTION_PRICE);
    await page.locator('#message').filter({ hasText: 'Spent' }).waitFor();
    assert.equal(await page.locator('#message').textContent(),
      `Harvested ${FLOWER_NAMES[sownKind]} from Bed 8 into your basket. Spent 1,000 silver.`);
  });

  step('harvesting an unripe flower is refused', async () => {
    storeBeds(PLAYER, { 4: { growth: 50, kind: 2, need: 0 } });
    await reloadGarden(page);
    await page.locator('[data-tool="harvest"]').click();
    await andRedraw(page, () => page.locator('[data-bed="4"]').click());
    await page.locator('[data-tool="harvest"]').click();
    assert.deepEqual(takeMessages(dialogs), [ALERTS.notRipe]);
    assert.deepEqual(storedGarden(PLAYER).beds[4], { growth: 50, kind: 2, need: 0 });
    assert.equal((await bedOnPage(page, 4)).state, 'growing');
    assert.equal(await page.locator('#items li[data-item]').count(), 1);
    await expectSilver(silver - ACTION_PRICE);
  });

  step('collecting seeds from a ripe flower empties the bed and gives 3 seeds', async () => {
    const seedsBefore = storeBeds(PLAYER, { 12: { growth: 100, kind: 3, need: 0 } }).seeds;
    await reloadGarden(page);
    assert.equal((await bedOnPage(page, 12)).state, 'ripe');
    await page.locator('[data-tool="seeds"]').click();
    await andRedraw(page, () => page.locator('[data-bed="12"]').click());
    await page.locator('[data-tool="seeds"]').click();
    assert.deepEqual(actions.at(-1), { actid: '6', flowerid: '12' });
    const stored = storedGarden(PLAYER);
    assert.equal(stored.seeds, seedsBefore + 3);
    assert.deepEqual(stored.beds[12], { growth: 0, kind: 0, need: 0 });
    assert.equal((await bedOnPage(page, 12)).state, 'empty');
    await waitForValue(page, '#seeds', seedsBefore + 3);
    assert.equal(await page.locator('#items li[data-item]').count(), 1, 'seeds do not go to the item list');
    // Seed collection stores the garden twice, each time for 1000 silver.
    await expectSilver(silver - 2 * ACTION_PRICE);
    await page.locator('#message').filter({ hasText: 'Spent' }).waitFor();
    assert.equal(await page.locator('#message').textContent(),
      `Collected 3 seeds from Bed 13: you have ${seedsBefore + 3} now. Now Bed 13: empty. Spent 2,000 silver.`);
  });

  step('a growing flower asks for nothing: clicking it sends no request', async () => {
    const posted = actions.length;
    const drawn = await drawCount(page);
    await page.locator('[data-bed="4"]').click();
    await page.locator('#message').filter({ hasText: 'needs nothing' }).waitFor();
    await andRedraw(page, () => page.locator('#refresh').click());
    assert.equal(actions.length, posted, 'no action was posted');
    assert.equal(await drawCount(page), drawn + 1);
    await expectSilver(silver);
  });

  step('reclaiming a planted plot asks first; Cancel keeps the garden, Confirm starts afresh', async () => {
    const before = readPlayer(PLAYER).hua;
    const posted = actions.length;
    await page.locator('#reclaim').click();
    const dialog = page.getByRole('dialog', { name: /Reclaim the whole plot/ });
    await dialog.waitFor();
    assert.equal(await page.locator('#confirm-reclaim').evaluate((d) => d.open), true);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.locator('#confirm-reclaim').evaluate((d) => d.open), false);
    await andRedraw(page, () => page.locator('#refresh').click());
    assert.equal(actions.length, posted, 'cancelling posted nothing');
    assert.equal(readPlayer(PLAYER).hua, before, 'the garden is kept');
    assert.equal((await bedOnPage(page, 4)).state, 'growing');
    await expectSilver(silver);

    await page.locator('#reclaim').click();
    await dialog.waitFor();
    await andRedraw(page, () => dialog.getByRole('button', { name: 'Confirm' }).click());
    assert.deepEqual(actions.at(-1), { actid: '8', flowerid: '0' });
    assert.deepEqual(takeMessages(dialogs), [ALERTS.reclaimAgain]);
    const stored = storedGarden(PLAYER);
    assert.equal(stored.seeds, 1);
    assert.ok(stored.beds.every((bed) => bed.growth === 0 && bed.need === 0));
    assert.equal(await page.locator('[data-bed][data-state="empty"]').count(), 25);
    await waitForValue(page, '#seeds', 1);
    assert.equal(await page.locator('#items li[data-item]').count(), 1, 'the harvest stays in the item list');
    await expectSilver(silver - ACTION_PRICE);
  });

  step("another player's garden is drawn read-only on the visit page", async () => {
    const neighbourGarden = {
      seeds: 6,
      tick: NO_TICK,
      beds: Array.from({ length: 25 }, () => ({ growth: 0, kind: 0, need: 0 })),
    };
    neighbourGarden.beds[3] = { growth: 100, kind: 4, need: 0 };
    neighbourGarden.beds[10] = { growth: 40, kind: 1, need: 2 };
    neighbourGarden.beds[24] = { growth: 12, kind: 0, need: 0 };
    storeGarden(NEIGHBOUR, neighbourGarden);
    const storedBefore = readPlayer(NEIGHBOUR);

    await page.getByRole('link', { name: /Visit a garden/ }).click();
    await page.waitForURL(`${url}garden/visit`);
    assert.equal(await page.locator('#player').textContent(), PLAYER);
    await page.getByLabel('Player name').fill(NEIGHBOUR);
    const look = page.waitForRequest((r) => new URL(r.url()).pathname === '/garden/look.asp');
    await andRedraw(page, () => page.getByLabel('Player name').press('Enter'));
    assert.equal(new URL((await look).url()).searchParams.get('toname'), NEIGHBOUR);
    assert.deepEqual(takeMessages(dialogs), []);
    assert.equal(await page.locator('#visited').textContent(), NEIGHBOUR);
    await waitForValue(page, '#seeds', 6);
    assert.equal(await page.locator('#member').getAttribute('data-member'), '1');
    assert.equal(await page.locator('#plot button').count(), 0, 'no bed can be pressed');
    for (const [index, bed] of neighbourGarden.beds.entries()) {
      const shown = await bedOnPage(page, index);
      assert.equal(shown.state, expectedState(bed), `bed ${index}`);
      assert.equal(shown.growth, bed.growth, `bed ${index}`);
    }
    assert.equal((await bedOnPage(page, 3)).kind, 4);
    assert.match((await bedOnPage(page, 10)).label, /忧梦, growth 40 of 100, needs fertilizer/);
    await page.locator('[data-bed="3"]').click();
    await page.locator('[data-bed="10"]').click();
    const storedAfter = readPlayer(NEIGHBOUR);
    assert.deepEqual(storedAfter, storedBefore, 'a visit changes nothing');
    assert.equal(storedSilver(PLAYER), silver, 'a visit costs nothing');
  });

  step('visiting a player without a garden tells so', async () => {
    await page.getByLabel('Player name').fill(NOBODY);
    await page.getByRole('button', { name: 'Visit' }).click();
    await waitUntil(() => dialogs.length > 0, 'the not-planted alert');
    assert.deepEqual(takeMessages(dialogs), [ALERTS.notPlanted(NOBODY)]);
    await page.locator('#message').filter({ hasText: 'has no garden' }).waitFor();
    assert.equal(await page.locator('#visited-garden').isVisible(), false);
    await page.getByRole('link', { name: /Back to my garden/ }).click();
    await page.waitForURL(`${url}garden/`);
  });

  step('every kind and state is drawn with its own name, icon and label', async () => {
    const states = [
      { growth: 100, need: 0 }, { growth: 45, need: 1 }, { growth: 12, need: 2 }, { growth: 80, need: 3 },
      { growth: 63, need: 4 }, { growth: 5, need: 0 }, { growth: 0, need: 0 },
    ];
    const changes = {};
    for (let index = 0; index < 25; index += 1) {
      changes[index] = { ...states[index % states.length], kind: index % 5 };
      if (changes[index].growth === 0) {
        changes[index].kind = 0;
      }
    }
    const garden = storeBeds(PLAYER, changes);
    await reloadGarden(page);
    const icons = new Map();
    for (const [index, bed] of garden.beds.entries()) {
      const shown = await bedOnPage(page, index);
      const state = expectedState(bed);
      assert.equal(shown.state, state, `bed ${index}`);
      assert.equal(shown.growth, bed.growth, `bed ${index}`);
      assert.equal(shown.kind, bed.kind, `bed ${index}`);
      assert.ok(shown.label.startsWith(`Bed ${index + 1} `), shown.label);
      if (state !== 'empty') {
        assert.ok(shown.text.includes(FLOWER_NAMES[bed.kind]), `bed ${index} names its flower: ${shown.text}`);
        assert.ok(shown.label.includes(FLOWER_NAMES[bed.kind]), shown.label);
        assert.ok(shown.text.includes(`${bed.growth}/100`), `bed ${index} shows its growth: ${shown.text}`);
      }
      if (state.startsWith('need')) {
        assert.ok(shown.text.includes(CARE_LABELS[bed.need]), `bed ${index}: ${shown.text}`);
      }
      const icon = await page.locator(`[data-bed="${index}"] .state-icon`).textContent();
      const label = await page.locator(`[data-bed="${index}"] .state-label-long`).textContent();
      assert.ok(icon.trim() && label.trim(), `bed ${index} has a state icon and label`);
      icons.set(state, `${icon}|${label}`);
    }
    assert.equal(icons.size, 7, 'all seven states were drawn');
    assert.equal(new Set([...icons.values()].map((v) => v.split('|')[0])).size, 7, 'each state has its own icon');
    assert.equal(new Set([...icons.values()].map((v) => v.split('|')[1])).size, 7, 'each state has its own label');
    await page.screenshot({ path: path.join(OUTPUT, 'garden.png'), fullPage: true });
  });

  step('after logging out the garden is closed, also to a page left open', async () => {
    const second = await context.newPage();
    const secondDialogs = recordDialogs(second);
    await openGarden(second, url);
    const before = readPlayer(PLAYER);

    await page.getByRole('button', { name: 'Log out' }).click();
    await page.waitForURL(/\/error\.asp\?id=440$/);
    assert.match(await page.locator('body').innerText(), /session has ended/i);

    // The page left open acts: its frame meets the closed session and takes the whole tab along.
    await second.locator('[data-bed="6"]').click();
    await second.waitForURL(/\/error\.asp\?id=440$/);
    assert.match(await second.locator('body').innerText(), /session has ended/i);
    assert.deepEqual(secondDialogs, []);
    assert.deepEqual(readPlayer(PLAYER), before, 'nothing was done without a session');
    await second.close();

    await page.goto(`${url}garden/`);
    assert.match(page.url(), /\/error\.asp\?id=440$/);
    const purse = await page.request.get(`${url}garden/purse`);
    assert.equal(purse.status(), 401);
    assert.equal(typeof (await purse.json()).error, 'string');
  });

  step('logging in again: a wrong password is refused, the right one opens the same garden', async () => {
    await page.getByRole('link', { name: /Log in/ }).click();
    await page.waitForURL(`${url}login`);
    const loginForm = page.getByRole('region', { name: /Log in/ });
    await loginForm.getByLabel('Player name').fill(PLAYER);
    await loginForm.getByLabel('Password').fill('not-the-password');
    const [refused] = await Promise.all([
      page.waitForResponse((r) => new URL(r.url()).pathname === '/login' && r.request().method() === 'POST'),
      loginForm.getByRole('button', { name: 'Log in' }).click(),
    ]);
    assert.equal(refused.status(), 401);
    await page.waitForLoadState();
    assert.ok((await page.locator('#message').textContent()).trim(), 'the refusal is explained');

    const again = page.getByRole('region', { name: /Log in/ });
    await again.getByLabel('Player name').fill(PLAYER);
    await again.getByLabel('Password').fill(PASSWORD);
    await again.getByRole('button', { name: 'Log in' }).click();
    await page.waitForURL(`${url}garden/`);
    await page.waitForFunction(() => Number(document.body.dataset.drawn) >= 1);
    assert.equal((await bedOnPage(page, 0)).state, 'ripe', 'the garden is still there');
    await expectSilver(silver);
  });

  step('every page ran under its Content-Security-Policy without a refusal', async () => {
    const garden = await page.request.get(`${url}garden/`);
    assert.match(garden.headers()['content-security-policy'], /script-src 'self';/);
    assert.match(garden.headers()['content-security-policy'], /frame-ancestors 'self'/);
    assert.equal(garden.headers()['referrer-policy'], 'same-origin');
    assert.deepEqual(policyViolations, []);
  });

  step('the server stops cleanly on SIGTERM', async () => {
    await browser.close();
    browser = null;
    const outcome = await stopServer(server);
    assert.deepEqual(outcome, { code: 0, signal: null });
  });
});
