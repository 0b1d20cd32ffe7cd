'use strict';

/*
 * The visit page: another player's garden, drawn read-only. The form loads look.asp?toname=NAME
 * into the frame "look", whose answer draws through gs, setMember, go and gg (garden.js), or
 * raises a native alert when that player has no garden. Requires garden.js to be loaded first.
 */

const visit = {
  name: '', // the name asked for last
  waiting: false,
  drawCountAtLastLoad: 0,
};

function visitElement(id) {
  return document.getElementById(id);
}

function showVisitMessage(text) {
  visitElement('message').textContent = text;
}

// "Garden of NAME" in the page's words, the name in an element of its own (#visited).
function showVisitTitle(name) {
  const marker = '\u0000';
  const [before, after = ''] = t('visit.gardenOf', { name: marker }).split(marker);
  const visited = document.createElement('span');
  visited.id = 'visited';
  visited.lang = 'zh-Hans';
  visited.textContent = name;
  visitElement('visit-title').replaceChildren(before, visited, after);
}

function onVisitSubmit() {
  // The form itself loads the frame; this only remembers whom the visitor asked for.
  visit.name = visitElement('toname').value.trim();
  visit.waiting = true;
  showVisitMessage(t('visit.walking', { name: visit.name }));
}

function onVisitDrawn() {
  showVisitTitle(visit.name);
  visitElement('visited-garden').hidden = false;
  showVisitMessage(t('visit.arrived', { name: visit.name }));
  visit.waiting = false;
}

// A visit that drew nothing: that player has no garden to show.
function onLookLoad(event) {
  if (event.target.id !== 'look') {
    return;
  }
  const drewSomething = gardenState.drawCount !== visit.drawCountAtLastLoad;
  visit.drawCountAtLastLoad = gardenState.drawCount;
  if (!drewSomething && visit.waiting) {
    visitElement('visited-garden').hidden = true;
    showVisitMessage(t('visit.noGarden', { name: visit.name }));
    visit.waiting = false;
  }
}

function startVisitPage() {
  document.title = t('visit.titleOf', { player: visitElement('player').textContent });
  buildPlot(visitElement('plot'), false);
  visitElement('visit-form').addEventListener('submit', onVisitSubmit);
  document.addEventListener('garden:drawn', onVisitDrawn);
  document.addEventListener('load', onLookLoad, true);
}

startVisitPage();
