'use strict';

/*
 * The page's texts: the host puts its message catalog for the page's language into the page (a
 * JSON data block, id "messages"), and t(key, values) formats a text from it. The texts are ICU
 * MessageFormat patterns, the same the host formats with ICU; this reads the part of the syntax the
 * catalogs use: {name}, {name, number} and {name, plural, =N {...} one {...} other {...}} with #,
 * plural categories and numbers following the page's language (Intl.PluralRules, Intl.NumberFormat).
 */

const pageLanguage = document.documentElement.lang || 'zh-Hans';
const catalog = JSON.parse(document.getElementById('messages')?.textContent || '{}');
const numberFormat = new Intl.NumberFormat(pageLanguage);
const pluralRules = new Intl.PluralRules(pageLanguage);

function formatNumber(value) {
  return numberFormat.format(Number(value));
}

// The end of the brace-delimited part that starts at the brace at text[start].
function closingBrace(text, start) {
  let depth = 0;
  for (let i = start; i < text.length; i += 1) {
    if (text[i] === '{') {
      depth += 1;
    } else if (text[i] === '}') {
      depth -= 1;
      if (depth === 0) {
        return i;
      }
    }
  }
  throw new Error(`unbalanced braces in "${text}"`);
}

// The text of a plural argument: the branch chosen by =N or the number's category, # its number.
function formatPlural(branches, value, values) {
  const choices = new Map();
  let at = 0;
  while (at < branches.length) {
    const open = branches.indexOf('{', at);
    if (open < 0) {
      break;
    }
    const selector = branches.slice(at, open).trim();
    const close = closingBrace(branches, open);
    choices.set(selector, branches.slice(open + 1, close));
    at = close + 1;
  }
  const number = Number(value);
  const branch = choices.get(`=${number}`) ?? choices.get(pluralRules.select(number)) ?? choices.get('other') ?? '';
  // A # inside a nested argument belongs to that argument; none of the catalogs nests one.
  return formatPattern(branch.replaceAll('#', formatNumber(number)), values);
}

function formatPattern(pattern, values) {
  let out = '';
  let at = 0;
  while (at < pattern.length) {
    const open = pattern.indexOf('{', at);
    if (open < 0) {
      out += pattern.slice(at);
      break;
    }
    out += pattern.slice(at, open);
    const close = closingBrace(pattern, open);
    const inside = pattern.slice(open + 1, close);
    const [name, type, ...rest] = inside.split(',');
    const value = values[name.trim()];
    if (type === undefined) {
      out += String(value ?? '');
    } else if (type.trim() === 'number') {
      out += formatNumber(value);
    } else if (type.trim() === 'plural') {
      out += formatPlural(rest.join(','), value, values);
    }
    at = close + 1;
  }
  return out;
}

// The text of the key in the page's language; the key itself when the catalog lacks it.
function t(key, values = {}) {
  const pattern = catalog[key];
  return pattern === undefined ? key : formatPattern(pattern, values);
}
