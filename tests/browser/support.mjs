// What the browser tests share: the server they start, the browser they launch, and a reading of
// the pixels of a screenshot for the contrast checks axe-core leaves to them.

import { spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { inflateSync } from 'node:zlib';

// Starts garden serve on a free port of the loopback and waits until it says where it listens.
export async function startServer(bin, db, logFile, startingSilver) {
  const log = createWriteStream(logFile);
  const proc = spawn(bin, ['serve', '--db', db, '--listen', '127.0.0.1:0', '--starting-silver', String(startingSilver)], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  proc.stderr.on('data', (chunk) => log.write(chunk));
  const url = await new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`the server did not say where it listens: ${seen}`)), 20000);
    proc.stdout.on('data', (chunk) => {
      log.write(chunk);
      seen += chunk;
      const match = /Garden is open at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`the server ended (code ${code}, signal ${signal}) before listening: ${seen}`));
    });
  });
  return { proc, url, exited, log };
}

export async function stopServer(server) {
  server.proc.kill('SIGTERM');
  let timer;
  const outcome = await Promise.race([
    server.exited,
    new Promise((resolve) => {
      timer = setTimeout(() => resolve({ code: null, signal: 'timeout' }), 10000);
    }),
  ]);
  clearTimeout(timer);
  if (outcome.signal === 'timeout') {
    server.proc.kill('SIGKILL');
  }
  server.log.end();
  return outcome;
}

export const LAUNCH = {
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic'],
};


/* ---------- Pixels and contrast ---------- */

// The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced, as Chromium writes them):
// { width, height, rgba } with four bytes a pixel.
export function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) {
        throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace} is not read here`);
      }
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x += 1) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) {
        predicted = left;
      } else if (filter === 2) {
        predicted = up;
      } else if (filter === 3) {
        predicted = (left + up) >> 1;
      } else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; i += 1) {
    pixels.copy(rgba, i * 4, i * channels, i * channels + 3);
  }
  return { width, height, rgba };
}

function luminance([r, g, b]) {
  const linear = (c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The WCAG contrast ratio of two sRGB colours given as [r, g, b].
export function contrastRatio(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The contrast of a text colour over the pixels of its background: the ratio that 95 % of the
// background's pixels reach (a lone pixel of a border or a shadow does not decide it).
export function contrastOverPixels(textColour, picture) {
  const ratios = [];
  for (let i = 0; i < picture.width * picture.height; i += 1) {
    ratios.push(contrastRatio(textColour, [picture.rgba[i * 4], picture.rgba[i * 4 + 1], picture.rgba[i * 4 + 2]]));
  }
  ratios.sort((x, y) => x - y);
  return ratios[Math.floor(ratios.length * 0.05)] ?? 21;
}

// The part of a picture inside a rectangle of it (clipped to the picture).
export function cropPicture(picture, { x, y, width, height }) {
  const left = Math.max(0, x);
  const top = Math.max(0, y);
  const right = Math.min(picture.width, x + width);
  const bottom = Math.min(picture.height, y + height);
  const cropped = { width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
  cropped.rgba = Buffer.alloc(cropped.width * cropped.height * 4);
  for (let row = 0; row < cropped.height; row += 1) {
    const from = ((top + row) * picture.width + left) * 4;
    picture.rgba.copy(cropped.rgba, row * cropped.width * 4, from, from + cropped.width * 4);
  }
  return cropped;
}
