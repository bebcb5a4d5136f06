// One browser, the page loaded once; then, per run and per size, the viewport resized and a JPEG
// screenshot taken at quality 90 (with fullPage, of the whole page).
//
//   node playwright-loop.mjs [--runs N] PAGE OUT SIZES...
//
// Prints one JSON line: launch and load, each run's loop, their median, the median per size, the
// pixel size of each file written, and the whole time to the browser's close (all in ms).
// PLAYWRIGHT_FLAGS adds browser flags (the host resolver rules where no network namespace can be
// made); CHROMIUM names the browser (default /usr/bin/chromium).
import { chromium } from 'playwright-core';
import { mkdirSync, readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n === 0 ? 0 : n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// Width and height from a JPEG file's frame header.
export function jpegSize(path) {
  const b = readFileSync(path);
  for (let i = 2; i + 9 < b.length;) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1];
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
      return [b.readUInt16BE(i + 7), b.readUInt16BE(i + 5)];
    i += 2 + b.readUInt16BE(i + 2);
  }
  return null;
}

// PLAYWRIGHT_FLAGS split as a shell would for simple quoting.
function extraFlags() {
  const text = process.env.PLAYWRIGHT_FLAGS || '';
  return (text.match(/(?:[^\s"]+|"[^"]*")+/g) || []).map((f) => f.replace(/"/g, ''));
}

export async function main({ fullPage = false } = {}) {
  const args = process.argv.slice(2);
  let runs = 1;
  if (args[0] === '--runs') {
    runs = Math.max(1, Number(args[1]) || 1);
    args.splice(0, 2);
  }
  const [page, out, ...sizes] = args;
  if (!page || !out || sizes.length === 0) {
    console.error('usage: node playwright-loop.mjs [--runs N] PAGE OUT SIZES...');
    process.exit(2);
  }
  mkdirSync(out, { recursive: true });
  const t0 = performance.now();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: extraFlags(),
  });
  const tab = await browser.newPage();
  await tab.goto(page.includes('://') ? page : pathToFileURL(page).href, { waitUntil: 'load' });
  const t1 = performance.now();
  const loops = [];
  const perSize = Object.fromEntries(sizes.map((s) => [s, []]));
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    for (const size of sizes) {
      const [w, h] = size.split('x').map(Number);
      const t = performance.now();
      await tab.setViewportSize({ width: w, height: h });
      await tab.screenshot({ path: `${out}/${size}.jpg`, type: 'jpeg', quality: 90, fullPage });
      perSize[size].push(performance.now() - t);
    }
    loops.push(performance.now() - start);
  }
  await browser.close();
  const t2 = performance.now();
  const pictures = {};
  for (const size of sizes) {
    const wh = jpegSize(`${out}/${size}.jpg`);
    pictures[size] = wh ? `${wh[0]}x${wh[1]}` : null;
  }
  const round = (v) => Math.round(v * 10) / 10;
  console.log(JSON.stringify({
    launchAndLoad: Math.round(t1 - t0),
    loops: loops.map(round),
    loop: round(median(loops)),
    perSize: Object.fromEntries(sizes.map((s) => [s, round(median(perSize[s]))])),
    pictures,
    total: Math.round(t2 - t0),
  }));
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
