'use strict';

/*
 * The language switch of every page: the chosen language is kept in a cookie for a year, and the
 * page is loaded again to show it.
 */

function chooseLanguage(event) {
  const button = event.target.closest('[data-language]');
  if (!button || button.getAttribute('aria-pressed') === 'true') {
    return;
  }
  const secure = window.location.protocol === 'https:' ? '; Secure' : '';
  document.cookie = `garden_lang=${button.dataset.language}; Path=/; Max-Age=31536000; SameSite=Lax${secure}`;
  window.location.replace(window.location.pathname + window.location.search);
}

document.addEventListener('DOMContentLoaded', () => {
  for (const languageSwitch of document.querySelectorAll('.language-switch')) {
    languageSwitch.addEventListener('click', chooseLanguage);
  }
});
