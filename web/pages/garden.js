'use strict';

/*
 * Drawing of a garden plot, shared by the garden page and the visit page.
 *
 * The server answers every garden request into a hidden frame with a series of scripts that call
 * back into this page: parent.gs(seeds), parent.setMember(0|1), parent.go(bed, growth, kind, state)
 * for each of the 25 beds, and parent.gg(0) when the drawing is complete. Those four functions are
 * the globals at the end of this file; everything they draw goes through the small functions above.
 * Server values are only ever written with textContent or attributes, never as markup.
 */

const BED_COUNT = 25;
const BED_COLUMNS = 5;
const RIPE_GROWTH = 100;
const RIPE_VIEW_STATE = 5;
const SVG_NS = 'http://www.w3.org/2000/svg';

const FLOWER_KINDS = Object.freeze([
  Object.freeze({ name: '烈焰', icon: '🔥' }),
  Object.freeze({ name: '忧梦', icon: '🌙' }),
  Object.freeze({ name: '香芸', icon: '🌼' }),
  Object.freeze({ name: '冰雪', icon: '❄️' }),
  Object.freeze({ name: '逸韵', icon: '🎵' }),
]);

const UNKNOWN_KIND = Object.freeze({ name: t('flower.unknown'), icon: '❔' });

// The four cares a growing flower can ask for; the code is the action that answers it.
const CARES = Object.freeze([
  ...[1, 2, 3, 4].map((code) => Object.freeze({
    code,
    tool: `care${code}`,
    icon: ['💧', '🧪', '🌿', '🐛'][code - 1],
    verb: t(`tool.care${code}`),
    long: t(`state.need${code}.long`),
    short: t(`state.need${code}.short`),
    spoken: t(`state.need${code}.spoken`),
  })),
]);

// How each state of a bed looks: an icon and a label of its own.
const BED_STATES = Object.freeze({
  empty: Object.freeze({ icon: '🟫', long: t('state.empty.long'), short: t('state.empty.short'), spoken: t('state.empty.spoken') }),
  growing: Object.freeze({ icon: '🌱', long: t('state.growing.long'), short: t('state.growing.short'), spoken: t('state.growing.spoken') }),
  need1: CARES[0],
  need2: CARES[1],
  need3: CARES[2],
  need4: CARES[3],
  ripe: Object.freeze({ icon: '🌸', long: t('state.ripe.long'), short: t('state.ripe.short'), spoken: t('state.ripe.spoken') }),
});

// The garden as last drawn.
const gardenState = {
  beds: Array.from({ length: BED_COUNT }, () => ({ growth: 0, kind: 0, state: 0 })),
  seeds: null,
  member: null,
  drawCount: 0,
};

/* ---------- Values ---------- */

// A drawing value as a finite number; anything else counts as 0.
function toNumber(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

function isBedIndex(value) {
  return Number.isInteger(value) && value >= 0 && value < BED_COUNT;
}

function flowerKind(kind) {
  return FLOWER_KINDS[kind] ?? UNKNOWN_KIND;
}

// The state of a bed by name: empty, growing, need1 to need4, or ripe.
function bedStateName(bed) {
  if (bed.state === RIPE_VIEW_STATE || bed.growth >= RIPE_GROWTH) {
    return 'ripe';
  }
  if (bed.state >= 1 && bed.state <= 4 && Number.isInteger(bed.state)) {
    return `need${bed.state}`;
  }
  return bed.growth <= 0 ? 'empty' : 'growing';
}

// Which picture of the plant a bed shows.
function plantStage(stateName, growth) {
  if (stateName === 'ripe') {
    return 'ripe';
  }
  if (growth <= 0) {
    return 'none';
  }
  if (growth < 30) {
    return 'sprout';
  }
  return growth < 70 ? 'bud' : 'bloom';
}

// A bed as the player sees it numbered, 1 to 25.
function bedTitle(index) {
  return t('bed.title', { number: index + 1 });
}

// The accessible description of a bed, e.g. "Bed 4: 烈焰, growth 12 of 100, needs water".
function describeBed(index, bed) {
  const stateName = bedStateName(bed);
  if (stateName === 'empty') {
    return t('bed.describeEmpty', { bed: bedTitle(index) });
  }
  const kind = flowerKind(bed.kind);
  return t('bed.describe', {
    bed: bedTitle(index),
    flower: kind.name,
    growth: bed.growth,
    ripe: RIPE_GROWTH,
    state: BED_STATES[stateName].spoken,
  });
}

function formatCount(value) {
  return formatNumber(toNumber(value));
}

/* ---------- Building the plot ---------- */

function svgElement(name, attributes, children = []) {
  const element = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) {
    element.setAttribute(key, String(value));
  }
  for (const child of children) {
    element.append(child);
  }
  return element;
}

// The flower head: five petals around a heart.
function createFlowerHead() {
  const petals = [];
  for (let i = 0; i < 5; i += 1) {
    const angle = (Math.PI * 2 * i) / 5 - Math.PI / 2;
    petals.push(svgElement('ellipse', {
      class: 'petal',
      cx: (32 + Math.cos(angle) * 8).toFixed(2),
      cy: (20 + Math.sin(angle) * 8).toFixed(2),
      rx: 6.5,
      ry: 7.5,
      transform: `rotate(${((angle * 180) / Math.PI + 90).toFixed(1)} ${(32 + Math.cos(angle) * 8).toFixed(2)} ${(20 + Math.sin(angle) * 8).toFixed(2)})`,
    }));
  }
  return svgElement('g', { class: 'p-flower' }, [...petals, svgElement('circle', { class: 'heart', cx: 32, cy: 20, r: 4.5 })]);
}

// The picture of one bed: a mound of soil and a plant whose parts show with its stage.
function createPlant() {
  const mound = svgElement('g', {}, [
    svgElement('ellipse', { class: 'soil-mound', cx: 32, cy: 57, rx: 24, ry: 6 }),
    svgElement('path', { class: 'furrow', d: 'M16 57 q8 -3 16 0 t16 0' }),
  ]);
  const plant = svgElement('g', { class: 'p-plant' }, [
    svgElement('path', { class: 'stem', d: 'M32 56 C31 46 33 38 32 24' }),
    svgElement('ellipse', { class: 'leaf', cx: 25, cy: 44, rx: 7, ry: 3.2, transform: 'rotate(-30 25 44)' }),
    svgElement('ellipse', { class: 'leaf', cx: 39, cy: 40, rx: 7, ry: 3.2, transform: 'rotate(30 39 40)' }),
    svgElement('g', { class: 'p-bud' }, [svgElement('ellipse', { class: 'bud', cx: 32, cy: 22, rx: 5, ry: 8 })]),
    createFlowerHead(),
  ]);
  const sparkle = svgElement('g', { class: 'p-sparkle' }, [
    svgElement('path', { class: 'sparkle', d: 'M10 10 l2 5 l5 2 l-5 2 l-2 5 l-2 -5 l-5 -2 l5 -2 z' }),
    svgElement('path', { class: 'sparkle', d: 'M54 26 l1.5 3.5 l3.5 1.5 l-3.5 1.5 l-1.5 3.5 l-1.5 -3.5 l-3.5 -1.5 l3.5 -1.5 z' }),
  ]);
  return svgElement('svg', { class: 'plant', viewBox: '0 0 64 64', 'aria-hidden': 'true', focusable: 'false' }, [mound, plant, sparkle]);
}

function span(className, text = '', attributes = {}) {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  for (const [key, value] of Object.entries(attributes)) {
    element.setAttribute(key, value);
  }
  return element;
}

// One bed: a button on the garden page, a picture with a label on the visit page. A button's name
// is its own visible text ("Bed" is there for screen readers only: "Bed 8 烈焰 1/100 Growing"), so
// that what a voice-control user reads on it names it; the picture's label is the spoken sentence.
function createBed(index, interactive) {
  const bed = document.createElement(interactive ? 'button' : 'div');
  const hidden = interactive ? {} : { 'aria-hidden': 'true' };
  if (interactive) {
    bed.type = 'button';
  } else {
    bed.setAttribute('role', 'img');
  }
  bed.className = 'bed';
  bed.dataset.bed = String(index);
  const number = span('bed-number', '', hidden);
  number.append(span('visually-hidden', t('bed.hiddenWord')), String(index + 1));
  bed.append(
    number,
    createPlant(),
    span('kind', '', hidden),
    span('growth', '', hidden),
    span('state', '', hidden),
  );
  const kind = bed.querySelector('.kind');
  kind.append(span('kind-icon', '', { 'aria-hidden': 'true' }), span('kind-name', '', { lang: 'zh-Hans' }));
  const growth = bed.querySelector('.growth');
  const bar = span('bar');
  bar.append(span('bar-fill'));
  growth.append(bar, span('growth-text'));
  const state = bed.querySelector('.state');
  state.append(span('state-icon', '', { 'aria-hidden': 'true' }), span('state-label-long'), span('state-label-short'));
  return bed;
}

// Fills the plot element with the 25 beds, drawn empty until the first drawing arrives.
function buildPlot(plot, interactive) {
  plot.replaceChildren();
  for (let index = 0; index < BED_COUNT; index += 1) {
    const bed = createBed(index, interactive);
    plot.append(bed);
    drawBed(bed, index, gardenState.beds[index]);
  }
}

function bedElement(index) {
  return document.querySelector(`[data-bed="${index}"]`);
}

/* ---------- Drawing ---------- */

function drawBed(element, index, bed) {
  const stateName = bedStateName(bed);
  const look = BED_STATES[stateName];
  const kind = flowerKind(bed.kind);
  const shownGrowth = Math.max(0, Math.min(bed.growth, RIPE_GROWTH));

  element.dataset.state = stateName;
  element.dataset.growth = String(bed.growth);
  element.dataset.kind = String(bed.kind);
  element.dataset.stage = plantStage(stateName, bed.growth);
  element.style.setProperty('--growth', String(shownGrowth));
  if (element.getAttribute('role') === 'img') {
    element.setAttribute('aria-label', describeBed(index, bed));
  }

  element.querySelector('.kind-icon').textContent = stateName === 'empty' ? '' : kind.icon;
  element.querySelector('.kind-name').textContent = stateName === 'empty' ? '' : kind.name;
  element.querySelector('.growth-text').textContent = `${bed.growth}/${RIPE_GROWTH}`;
  element.querySelector('.state-icon').textContent = look.icon;
  element.querySelector('.state-label-long').textContent = look.long;
  element.querySelector('.state-label-short').textContent = look.short;
}

function showSeeds(seeds) {
  const element = document.getElementById('seeds');
  if (element) {
    element.dataset.value = String(seeds);
    element.textContent = formatCount(seeds);
  }
}

function showMember(isMember) {
  const element = document.getElementById('member');
  if (!element) {
    return;
  }
  element.dataset.member = isMember ? '1' : '0';
  const text = element.querySelector('.badge-text') ?? element;
  text.textContent = isMember ? t('garden.member') : t('garden.notMember');
}

// Marks the drawing as complete: a counter on the body that only goes up, and an event for the page.
function finishDrawing() {
  gardenState.drawCount += 1;
  document.body.dataset.drawn = String(gardenState.drawCount);
  document.dispatchEvent(new CustomEvent('garden:drawn', { detail: { count: gardenState.drawCount } }));
}

/* ---------- The calls the frame makes ---------- */

function gs(seeds) {
  gardenState.seeds = toNumber(seeds);
  showSeeds(gardenState.seeds);
}

function setMember(flag) {
  gardenState.member = toNumber(flag) === 1;
  showMember(gardenState.member);
}

function go(bed, growth, kind, state) {
  const index = toNumber(bed);
  if (!isBedIndex(index)) {
    return;
  }
  const model = { growth: toNumber(growth), kind: toNumber(kind), state: toNumber(state) };
  gardenState.beds[index] = model;
  const element = bedElement(index);
  if (element) {
    drawBed(element, index, model);
  }
}

function gg() {
  finishDrawing();
}
