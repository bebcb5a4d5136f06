// One browser: load the page once, then per size resize the viewport and take a JPEG screenshot.
// Prints the launch+load time and the capture loop time in milliseconds.
import { chromium } from 'playwright-core';
import { mkdirSync } from 'node:fs';

const [page, out, ...sizes] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
const t0 = performance.now();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const tab = await browser.newPage();
await tab.goto('file://' + page, { waitUntil: 'load' });
const t1 = performance.now();
for (const size of sizes) {
  const [w, h] = size.split('x').map(Number);
  await tab.setViewportSize({ width: w, height: h });
  await tab.screenshot({ path: `${out}/${size}.jpg`, type: 'jpeg', quality: 90 });
}
const t2 = performance.now();
await browser.close();
console.log(JSON.stringify({ launchAndLoad: Math.round(t1 - t0), loop: Math.round(t2 - t1), total: Math.round(t2 - t0) }));
