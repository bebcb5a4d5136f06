// As playwright-loop.mjs, each screenshot of the whole page (fullPage) at the size's width.
//   node playwright-fullpage.mjs [--runs N] PAGE OUT SIZES...
import { main } from './playwright-loop.mjs';

await main({ fullPage: true });
