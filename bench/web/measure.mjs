// Measures the web page in Debian's chromium (playwright-core): for each run a
// fresh phone context opens the page (first start: splash, update check,
// intro), then the same context opens it again (a returning user: splash, then
// the sky). Prints, as medians over the runs:
//   - navigation to the first frame with content (window.starpick.ready);
//   - navigation to the main screen on the second opening (the sky's module
//     in the display tree, polled every 20 ms);
//   - on the sky at 1080x1920 (360x640 CSS pixels at devicePixelRatio 3): the
//     step time of each drawn frame (wasm side: input, ticks, drawing calls)
//     and the drawn frames per second over 10 s;
//   - the page's memory after that: the WebAssembly heap and the JS heap.
//
//   node bench/web/measure.mjs URL [RUNS]
// with NODE_PATH naming a node_modules that holds playwright-core.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');
const url = process.argv[2];
const runs = Number(process.argv[3] || 5);
const executablePath = process.env.STARPICK_CHROMIUM || '/usr/bin/chromium';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox'] });
const first = [], main = [], steps = [], fps = [], wasm = [], js = [];
for (let run = 0; run < runs; ++run) {
  const context = await browser.newContext({
    viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true,
  });
  const page = await context.newPage();
  const cmd = (line) => page.evaluate((l) => window.starpick.command(l), line);
  await page.goto(url);
  await page.evaluate(() => window.starpick.ready);
  first.push(await page.evaluate(() => window.starpick.timing.firstFrame));
  // The first start's intro, closed with a tap.
  for (const line of ['wait 5500', 'swipe left', 'wait 4000', 'swipe left', 'wait 5000', 'tap 540 960', 'wait 2000'])
    await cmd(line);
  await page.reload();
  const atMain = await page.evaluate(async () => {
    await window.starpick.ready;
    for (;;) {
      const tree = await window.starpick.command('dump');
      if (/ src=main-\d+-\d+ /.test(tree)) return performance.now();
      await new Promise((r) => setTimeout(r, 20));
    }
  });
  main.push(atMain);
  await cmd('wait 3000');
  await page.evaluate(() => { window.starpick.timing.frames.length = 0; });
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, 10000));
  const frames = await page.evaluate(() => window.starpick.timing.frames.slice());
  const seconds = (Date.now() - t0) / 1000;
  steps.push(...frames);
  fps.push(frames.length / seconds);
  wasm.push((await page.evaluate(() => window.starpick.memory())).wasmHeapBytes);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = (await cdp.send('Performance.getMetrics')).metrics;
  js.push(metrics.find((m) => m.name === 'JSHeapUsedSize').value);
  await context.close();
}
await browser.close();
const mb = (b) => (b / 1048576).toFixed(1) + ' MiB';
console.log(`runs: ${runs}`);
console.log(`navigation -> first frame: ${median(first).toFixed(0)} ms (min ${Math.min(...first).toFixed(0)}, max ${Math.max(...first).toFixed(0)})`);
console.log(`navigation -> main screen (returning user): ${median(main).toFixed(0)} ms (min ${Math.min(...main).toFixed(0)}, max ${Math.max(...main).toFixed(0)})`);
const mean = steps.reduce((a, b) => a + b, 0) / steps.length;
// The page's clock is coarse (up to 1 ms steps): the mean is the finer figure.
console.log(`sky 1080x1920 step per drawn frame: mean ${mean.toFixed(2)} ms, median ${median(steps).toFixed(2)} ms, p95 ${quantile(steps, 0.95).toFixed(2)} ms`);
console.log(`sky drawn frames per second: ${median(fps).toFixed(1)}`);
console.log(`memory: WebAssembly heap ${mb(median(wasm))}, JS heap ${mb(median(js))}`);
