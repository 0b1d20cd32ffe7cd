'use strict';

/*
 * The garden page: picking a tool, acting on a bed, reclaiming the plot, and the player's purse.
 *
 * Every action is the hidden form posted into the frame "work"; the server's answer draws the
 * garden again through gs, setMember, go and gg (garden.js). A native alert from the server may
 * come first. Requires garden.js to be loaded before this file.
 */

const ACTION_CODES = Object.freeze({
  care1: 1,
  care2: 2,
  care3: 3,
  care4: 4,
  harvest: 5,
  seeds: 6,
  sow: 7,
  reclaim: 8,
});

// The tool of each action code, for the words of a message.
const TOOL_OF_CODE = Object.freeze(Object.fromEntries(Object.entries(ACTION_CODES).map(([tool, code]) => [code, tool])));
const REQUEST_PATIENCE_MS = 20000;
const PURSE_URL = '/garden/purse';
const SESSION_ENDED_URL = '/error.asp?id=440';

const play = {
  tool: null,
  request: null, // the request in flight: { actid, bed, before }
  requestTimer: 0,
  everDrawn: false,
  drawCountAtLastLoad: 0,
  purseSequence: 0,
  messageSequence: 0,
  lastRequest: null, // the action last drawn, which the component may have answered with an alert too
};

function byId(id) {
  return document.getElementById(id);
}

/* ---------- Messages ---------- */

function showMessage(text) {
  byId('message').textContent = text;
}

function showPlotNote(text) {
  const note = byId('plot-note');
  note.textContent = text;
  note.hidden = !text;
}

// A plot that was never drawn is shown overgrown until its first drawing.
function showWildPlot(wild) {
  byId('plot').dataset.wild = String(wild);
}

/* ---------- Tools ---------- */

function selectTool(name) {
  play.tool = name;
  for (const button of document.querySelectorAll('[data-tool]')) {
    button.setAttribute('aria-pressed', String(button.dataset.tool === name));
  }
  byId('tool-hint').textContent = name ? t('tool.picked', { tool: t(`tool.${name}`) }) : t('tool.none');
}

function onToolClick(event) {
  const button = event.target.closest('[data-tool]');
  if (button) {
    selectTool(play.tool === button.dataset.tool ? null : button.dataset.tool);
  }
}

/* ---------- Acting on beds ---------- */

// What a bed asks for when no tool is picked: an action code, or null when it needs nothing.
function naturalAction(bed) {
  const stateName = bedStateName(bed);
  if (stateName === 'empty') {
    return ACTION_CODES.sow;
  }
  if (stateName === 'ripe') {
    return ACTION_CODES.harvest;
  }
  if (stateName.startsWith('need')) {
    return bed.state;
  }
  return null;
}

function describeAction(actid, index) {
  if (actid === ACTION_CODES.reclaim) {
    return t('doing.reclaim');
  }
  return t(`doing.${TOOL_OF_CODE[actid]}`, { bed: bedTitle(index) });
}

function sameBed(a, b) {
  return a.growth === b.growth && a.kind === b.kind && a.state === b.state;
}

// What the player is told once the garden is drawn again after an action.
function describeOutcome(request) {
  if (request.actid === ACTION_CODES.reclaim) {
    const fresh = gardenState.beds.every((bed) => bedStateName(bed) === 'empty');
    return fresh ? t('done.reclaimed', { beds: BED_COUNT }) : t('done.notReclaimed');
  }
  const after = gardenState.beds[request.bed];
  const seedsGained = toNumber(gardenState.seeds) - toNumber(request.seedsBefore);
  if (sameBed(request.before, after) && seedsGained === 0) {
    return t('done.nothingChanged', { bed: bedTitle(request.bed) });
  }
  const beforeName = bedStateName(request.before);
  if (request.actid === ACTION_CODES.harvest && beforeName === 'ripe' && bedStateName(after) === 'empty') {
    return t('done.harvested', { flower: flowerKind(request.before.kind).name, bed: bedTitle(request.bed) });
  }
  if (request.actid === ACTION_CODES.seeds && seedsGained > 0) {
    return t('done.seedsCollected', {
      gained: seedsGained,
      bed: bedTitle(request.bed),
      seeds: toNumber(gardenState.seeds),
      now: describeBed(request.bed, after),
    });
  }
  if (request.actid === ACTION_CODES.sow && beforeName === 'empty' && bedStateName(after) !== 'empty') {
    return t('done.sowed', { flower: flowerKind(after.kind).name, bed: bedTitle(request.bed), now: describeBed(request.bed, after) });
  }
  return t('done.now', { now: describeBed(request.bed, after) });
}

// What the action cost, once the purse has been read again: the silver spent, or that nothing was.
function describeCost(request, purse) {
  if (!purse) {
    return t('purse.unreadable');
  }
  const spent = toNumber(request.silverBefore) - toNumber(purse.silver);
  if (request.silverBefore === null || spent < 0) {
    return '';
  }
  return spent > 0 ? t('cost.spent', { silver: spent }) : t('cost.nothing');
}

// An action the server could not carry out (its page for a database it could not use). With the
// purse readable again, the message says what was charged, if anything: a store that failed only
// some steps may have kept others. With the purse unreadable too, the store is down and nothing
// of the action could be written.
async function tellFailure(request) {
  play.messageSequence += 1;
  const sequence = play.messageSequence;
  showMessage(t('failed.trying'));
  const purse = await refreshPurse();
  if (sequence !== play.messageSequence) {
    return;
  }
  if (!purse) {
    showMessage(t('message.withCost', { text: t('failed.action'), cost: t('purse.unreadable') }));
    return;
  }
  const spent = toNumber(request.silverBefore) - toNumber(purse.silver);
  showMessage(spent > 0 && request.silverBefore !== null
    ? t('message.withCost', { text: t('failed.partly'), cost: t('cost.spent', { silver: spent }) })
    : t('failed.action'));
}

// Says what happened, then what it cost once the purse is read; a later message wins.
async function tellOutcome(request, text) {
  play.messageSequence += 1;
  const sequence = play.messageSequence;
  showMessage(text);
  const purse = await refreshPurse();
  if (sequence !== play.messageSequence) {
    return;
  }
  const cost = request.actid === null ? '' : describeCost(request, purse);
  if (cost) {
    showMessage(t('message.withCost', { text, cost }));
  } else if (!purse) {
    showMessage(t('message.withCost', { text, cost: t('purse.unreadable') }));
  }
}

function startRequest(request) {
  play.request = request;
  byId('plot').setAttribute('aria-busy', 'true');
  clearTimeout(play.requestTimer);
  play.requestTimer = setTimeout(finishRequest, REQUEST_PATIENCE_MS);
}

function finishRequest() {
  play.request = null;
  clearTimeout(play.requestTimer);
  byId('plot').setAttribute('aria-busy', 'false');
}

// Posts an action into the frame.
function sendAction(actid, bed) {
  const form = byId('action-form');
  form.elements.actid.value = String(actid);
  form.elements.flowerid.value = String(bed);
  startRequest({
    actid,
    bed,
    before: { ...gardenState.beds[bed] },
    seedsBefore: gardenState.seeds,
    silverBefore: shownSilver(),
  });
  showMessage(describeAction(actid, bed));
  form.submit();
}

function actOnBed(index) {
  if (play.request) {
    showMessage(t('message.busy'));
    return;
  }
  const bed = gardenState.beds[index];
  const actid = play.tool ? ACTION_CODES[play.tool] : naturalAction(bed);
  if (actid === null) {
    showMessage(t('message.needsNothing', { bed: bedTitle(index) }));
    return;
  }
  sendAction(actid, index);
}

function onPlotClick(event) {
  const bed = event.target.closest('[data-bed]');
  if (bed) {
    actOnBed(Number(bed.dataset.bed));
  }
}

// Arrow keys move between beds, in rows of five.
function onPlotKeydown(event) {
  const bed = event.target.closest('[data-bed]');
  const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -BED_COLUMNS, ArrowDown: BED_COLUMNS };
  const step = moves[event.key];
  if (!bed || step === undefined) {
    return;
  }
  const from = Number(bed.dataset.bed);
  const to = from + step;
  const sameRow = Math.floor(from / BED_COLUMNS) === Math.floor(to / BED_COLUMNS);
  if (!isBedIndex(to) || (Math.abs(step) === 1 && !sameRow)) {
    return;
  }
  event.preventDefault();
  bedElement(to).focus();
}

function onDocumentKeydown(event) {
  if (event.key === 'Escape' && play.tool && !byId('confirm-reclaim').open) {
    selectTool(null);
  }
}

/* ---------- Reclaiming ---------- */

function anyBedPlanted() {
  return gardenState.beds.some((bed) => bedStateName(bed) !== 'empty');
}

function onReclaimClick() {
  if (play.request) {
    showMessage(t('message.busy'));
    return;
  }
  if (!anyBedPlanted()) {
    sendAction(ACTION_CODES.reclaim, 0);
    return;
  }
  const dialog = byId('confirm-reclaim');
  dialog.returnValue = '';
  dialog.showModal();
}

function onReclaimDialogClose() {
  const dialog = byId('confirm-reclaim');
  byId('reclaim').focus();
  if (dialog.returnValue === 'confirm') {
    sendAction(ACTION_CODES.reclaim, 0);
  } else {
    showMessage(t('message.reclaimCalledOff'));
  }
}

/* ---------- Looking again without acting ---------- */

function onRefreshClick() {
  if (play.request) {
    return;
  }
  startRequest({ actid: null, bed: 0, before: { ...gardenState.beds[0] }, seedsBefore: gardenState.seeds, silverBefore: null });
  showMessage(t('doing.refresh'));
  byId('work').contentWindow.location.replace('/garden/show.asp');
}

/* ---------- The frame's answers ---------- */

function onGardenDrawn() {
  play.everDrawn = true;
  showWildPlot(false);
  showPlotNote('');
  const request = play.request;
  if (!request) {
    refreshPurse();
    return;
  }
  finishRequest();
  play.lastRequest = request;
  tellOutcome(request, request.actid === null ? t('done.upToDate') : describeOutcome(request));
}

// Whether the frame holds the site's page for a failure (the database could not be used, a server
// error) rather than the component's answer.
function frameShowsTrouble(frame) {
  try {
    return Boolean(frame.contentDocument?.body?.classList.contains('trouble-page'));
  } catch {
    return false;
  }
}

// The text of the component's alert in the frame's answer, or null. The answer is the component's
// own script, which the page never changes: the page reads it once it is loaded.
function componentAlert(frame) {
  try {
    for (const script of frame.contentDocument?.scripts ?? []) {
      const said = /alert\('((?:[^'\\]|\\.)*)'\)/.exec(script.textContent);
      if (said) {
        // The text as the alert shows it: the string's escapes (\n, \') read.
        return said[1].replace(/\\(.)/g, (escape, c) => (c === 'n' ? '\n' : c));
      }
    }
  } catch {
    // a frame of another origin cannot be read
  }
  return null;
}

// The component's alerts, told in the page's language. A refused care is coded "need_action_bed"
// with the bed counted from 0; the message names the bed as the player sees it, counted from 1.
const COMPONENT_ALERTS = Object.freeze([
  [/^提示：(\d+)_(\d+)_(\d+)操作方法不对哟或花已成熟! ?$/, (need, action, bed) => t('alert.wrongCare', {
    bed: bedTitle(Number(bed)),
    need: Number(need) >= 1 && Number(need) <= 4 ? CARES[Number(need) - 1].spoken : t('alert.needsNothing'),
    tool: t(`tool.${TOOL_OF_CODE[Number(action)] ?? 'sow'}`),
  })],
  [/^提示：您第一次使用，请先开垦! ?$/, () => t('alert.reclaimFirst', { reclaim: t('garden.reclaim') })],
  [/^提示：您是第一次播种，送\s*你3颗种子请开始吧! ?$/, () => t('alert.firstReclaim', { seeds: 3 })],
  [/^提示：重新开垦完成，送\s*你1颗种子,重新来吧! ?$/, () => t('alert.reclaimAgain', { seeds: 1 })],
  [/^提示：此花并没有成熟! ?$/, () => t('alert.notRipe')],
]);

function explainAlert(text) {
  for (const [pattern, explain] of COMPONENT_ALERTS) {
    const match = pattern.exec(text);
    if (match) {
      return explain(...match.slice(1));
    }
  }
  return t('alert.said', { text });
}

// Every answer ends with the frame loaded; an answer that drew nothing (a refusal) ends here.
// Load events do not bubble, so this listens in the capture phase for the frame's.
function onFrameLoad(event) {
  if (event.target.id !== 'work') {
    return;
  }
  const drewSomething = gardenState.drawCount !== play.drawCountAtLastLoad;
  play.drawCountAtLastLoad = gardenState.drawCount;
  if (drewSomething) {
    // An alert before the drawing (the first reclaiming's gift of seeds) is told in the message.
    const said = componentAlert(event.target);
    if (said && play.lastRequest) {
      tellOutcome(play.lastRequest, explainAlert(said));
    }
    play.lastRequest = null;
    return;
  }
  const request = play.request;
  const trouble = frameShowsTrouble(event.target);
  if (request) {
    finishRequest();
  }
  if (!play.everDrawn && !trouble) {
    showWildPlot(true);
    showPlotNote(t('plot.wild', { reclaim: t('garden.reclaim') }));
  }
  if (trouble) {
    if (request && request.actid !== null) {
      tellFailure(request);
    } else {
      tellOutcome({ actid: null, silverBefore: null }, t('failed.look'));
    }
    return;
  }
  if (request) {
    const said = componentAlert(event.target);
    tellOutcome(request, said ? explainAlert(said) : t('done.unchanged'));
    return;
  }
  refreshPurse();
}

/* ---------- The purse ---------- */

function showSilver(silver) {
  const element = byId('silver');
  element.dataset.value = String(silver);
  element.textContent = formatCount(silver);
}

function createItem(item) {
  const li = document.createElement('li');
  const name = String(item.name ?? '');
  const kind = FLOWER_KINDS.findIndex((flower) => flower.name === name);
  li.dataset.item = name;
  if (kind >= 0) {
    li.dataset.kind = String(kind);
  }
  li.append(
    span('item-icon', kind >= 0 ? FLOWER_KINDS[kind].icon : '🎁', { 'aria-hidden': 'true' }),
    span('item-name', name, { lang: 'zh-Hans' }),
    span('qty', `×${String(item.quantity ?? '')}`),
  );
  return li;
}

function showItems(items) {
  const list = byId('items');
  if (!Array.isArray(items) || items.length === 0) {
    const none = document.createElement('li');
    none.className = 'none';
    none.textContent = t('garden.basketEmpty');
    list.replaceChildren(none);
    return;
  }
  list.replaceChildren(...items.map(createItem));
}

function showPurse(purse) {
  showSilver(purse.silver);
  showMember(Boolean(purse.member));
  showItems(purse.items);
}

function shownSilver() {
  const value = byId('silver').dataset.value;
  return value === '' ? null : toNumber(value);
}

// Reads the purse and shows it: the purse, or null when it could not be read.
async function refreshPurse() {
  play.purseSequence += 1;
  const sequence = play.purseSequence;
  let response;
  try {
    response = await fetch(PURSE_URL, { cache: 'no-store', headers: { Accept: 'application/json' } });
  } catch {
    return null;
  }
  if (response.status === 401) {
    window.location.href = SESSION_ENDED_URL;
    return null;
  }
  if (!response.ok) {
    return null;
  }
  const purse = await response.json();
  if (sequence === play.purseSequence) {
    showPurse(purse);
  }
  return purse;
}

/* ---------- Start ---------- */

function startGardenPage() {
  const player = byId('player').textContent;
  document.title = t('garden.titleOf', { player });
  buildPlot(byId('plot'), true);
  for (const bed of document.querySelectorAll('[data-bed]')) {
    bed.setAttribute('aria-describedby', 'tool-hint');
  }
  document.querySelector('.tools').addEventListener('click', onToolClick);
  byId('plot').addEventListener('click', onPlotClick);
  byId('plot').addEventListener('keydown', onPlotKeydown);
  document.addEventListener('keydown', onDocumentKeydown);
  byId('reclaim').addEventListener('click', onReclaimClick);
  byId('confirm-reclaim').addEventListener('close', onReclaimDialogClose);
  byId('refresh').addEventListener('click', onRefreshClick);
  document.addEventListener('garden:drawn', onGardenDrawn);
  document.addEventListener('load', onFrameLoad, true);
  selectTool(null);
  refreshPurse().then((purse) => {
    if (!purse) {
      showMessage(t('purse.unreadable'));
    }
  });
}

startGardenPage();
