// A site run the Playwright way: one browser, N pages in flight (--jobs N, default 1); each
// address loaded once in a new page, then for every size the viewport resized and a JPEG
// screenshot written at quality 90 to OUT/NAME/SIZE.jpg (NAME: the address's last path part
// without its extension), then the page closed.
//
//   node playwright-site.mjs [--jobs N] [--context-per-page] URLS OUT SIZES...
//
// --context-per-page: every page in a browser context of its own, made before it and closed after
// it, as Playwright Test gives every test (and as our tool loads every page).
//
// URLS: a file with one address a line. Prints one JSON line: the launch, each page's time (new
// page to its close), their median, the whole time from launch to the browser's close (all in ms),
// the pixel size of each file written and the pages that failed. Exits 4 when a page failed.
// PLAYWRIGHT_FLAGS adds browser flags; CHROMIUM names the browser (default /usr/bin/chromium).
import { chromium } from 'playwright-core';
import { mkdirSync, readFileSync } from 'node:fs';
import { jpegSize } from './playwright-loop.mjs';

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n === 0 ? 0 : n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

function extraFlags() {
  const text = process.env.PLAYWRIGHT_FLAGS || '';
  return (text.match(/(?:[^\s"]+|"[^"]*")+/g) || []).map((f) => f.replace(/"/g, ''));
}

const args = process.argv.slice(2);
let jobs = 1;
let contextPerPage = false;
for (;;) {
  if (args[0] === '--jobs') {
    jobs = Math.max(1, Number(args[1]) || 1);
    args.splice(0, 2);
  } else if (args[0] === '--context-per-page') {
    contextPerPage = true;
    args.splice(0, 1);
  } else {
    break;
  }
}
const [list, out, ...sizes] = args;
if (!list || !out || sizes.length === 0) {
  console.error('usage: node playwright-site.mjs [--jobs N] [--context-per-page] URLS OUT SIZES...');
  process.exit(2);
}
const addresses = readFileSync(list, 'utf8').split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
const nameOf = (address) => new URL(address).pathname.split('/').pop().replace(/\.[^.]*$/, '') || 'index';

const t0 = performance.now();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: extraFlags(),
});
// Else one context for all pages, as a site crawl would keep it: the cache is shared between them.
const shared = contextPerPage ? null : await browser.newContext();
const t1 = performance.now();
const pageMs = {};
const failed = {};
let next = 0;
async function worker() {
  while (next < addresses.length) {
    const address = addresses[next++];
    const name = nameOf(address);
    const start = performance.now();
    const context = shared || (await browser.newContext());
    const tab = await context.newPage();
    try {
      mkdirSync(`${out}/${name}`, { recursive: true });
      await tab.goto(address, { waitUntil: 'load' });
      for (const size of sizes) {
        const [width, height] = size.split('x').map(Number);
        await tab.setViewportSize({ width, height });
        await tab.screenshot({ path: `${out}/${name}/${size}.jpg`, type: 'jpeg', quality: 90 });
      }
    } catch (e) {
      failed[name] = String(e.message || e).split('\n')[0];
    } finally {
      await tab.close();
      if (!shared) await context.close();
    }
    pageMs[name] = Math.round(performance.now() - start);
  }
}
await Promise.all(Array.from({ length: Math.min(jobs, addresses.length) }, worker));
await browser.close();
const t2 = performance.now();

const pictures = {};
for (const address of addresses) {
  const name = nameOf(address);
  pictures[name] = {};
  for (const size of sizes) {
    let wh = null;
    try {
      wh = jpegSize(`${out}/${name}/${size}.jpg`);
    } catch {
      // missing: null
    }
    pictures[name][size] = wh ? `${wh[0]}x${wh[1]}` : null;
  }
}
console.log(JSON.stringify({
  pages: addresses.length,
  jobs,
  contextPerPage,
  launch: Math.round(t1 - t0),
  pageMedian: median(Object.values(pageMs)),
  pageMs,
  total: Math.round(t2 - t0),
  pictures,
  failed,
}));
process.exit(Object.keys(failed).length ? 4 : 0);
