// pixelmatch the way a Node.js script uses it: each pair decoded (jpeg-js, pngjs), compared with
// anti-aliased pixels left out, and its difference picture written as PNG. Pairs come as
// arguments BASE NEW DIFF..., or one a line (BASE NEW DIFF, tab separated) from --list FILE. Prints
// one JSON line: the count of each pair and the time spent on all of them.
//
//   node pixelmatch-pairs.mjs [--threshold T] [--module NAME] (BASE NEW DIFF)... | --list FILE
import fs from 'node:fs';
import jpeg from 'jpeg-js';
import { PNG } from 'pngjs';

const args = process.argv.slice(2);
let threshold = 0.1;
let moduleName = 'pixelmatch';
let pairs = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--threshold') threshold = Number(args[++i]);
  else if (args[i] === '--module') moduleName = args[++i];
  else if (args[i] === '--list')
    pairs.push(...fs.readFileSync(args[++i], 'utf8').split('\n').filter(Boolean).map((l) => l.split('\t')));
  else pairs.push([args[i], args[++i], args[++i]]);
}
const pixelmatch = (await import(moduleName)).default;

function read(path) {
  const data = fs.readFileSync(path);
  if (data[0] === 0xff && data[1] === 0xd8) {
    const image = jpeg.decode(data, { useTArray: true, maxMemoryUsageInMB: 4096, maxResolutionInMP: 400 });
    return { width: image.width, height: image.height, data: image.data };
  }
  return PNG.sync.read(data);
}

const start = performance.now();
const counts = [];
for (const [base, next, diff] of pairs) {
  const a = read(base);
  const b = read(next);
  if (a.width !== b.width || a.height !== b.height) {
    counts.push(null); // pixelmatch takes pictures of one size only
    continue;
  }
  const out = diff ? new PNG({ width: a.width, height: a.height }) : null;
  counts.push(pixelmatch(a.data, b.data, out ? out.data : null, a.width, a.height, { threshold }));
  if (out) fs.writeFileSync(diff, PNG.sync.write(out));
}
console.log(JSON.stringify({ counts, ms: Math.round(performance.now() - start) }));
