// The app's web page in a real browser, served by a plain static server of
// the test's own with no content server behind it: the device's screen
// (viewport, devicePixelRatio, portrait, the nearest profile), the automation
// interface (window.starpick.ready, command, events), the update check that
// fails visibly, and the identifier kept in the browser's database across a
// reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

const require = createRequire(join(process.env.STARPICK_NODE_MODULES, 'package.json'));
const { chromium } = require('playwright-core');
const dist = process.env.STARPICK_WEB_DIST;

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream' };
const pageFiles = ['index.html', 'starpick.js', 'starpick.wasm', 'starpick.data'];

let server;
let origin;
let browser;

before(async () => {
  // The page's files at /play/; every other address (the content server's) 404.
  server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    const name = path === '/play/' ? 'index.html' : path.replace(/^\/play\//, '');
    if (!path.startsWith('/play/') || !pageFiles.includes(name)) {
      response.writeHead(404).end();
      return;
    }
    const body = await readFile(join(dist, name));
    response.writeHead(200, { 'Content-Type': types[name.slice(name.lastIndexOf('.'))], 'Cache-Control': 'no-cache' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: process.env.STARPICK_CHROMIUM, args: ['--no-sandbox'] });
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function phone(width, height, scale) {
  const context = await browser.newContext({
    viewport: { width, height }, deviceScaleFactor: scale, hasTouch: true, isMobile: true,
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/play/`);
  await page.evaluate(() => window.starpick.ready);
  const command = (line) => page.evaluate((l) => window.starpick.command(l), line);
  // A command's failure as the page sees it: its message, or null when it answered.
  const failure = (line) =>
    page.evaluate((l) => window.starpick.command(l).then(() => null, (error) => error.message), line);
  return { context, page, errors, command, failure };
}

const hostLine = async (command) => (await command('dump')).split('\n')[0];

test('the device is the viewport in device pixels, upright, on the nearest screen profile', async () => {
  const cases = [
    { viewport: [360, 640, 2], host: 'Prefix=-720-1280 sw=720 sh=1280 oldSw=720 oldSh=1280 stage=720x1280', canvas: [720, 1280] },
    { viewport: [240, 400, 2], host: 'Prefix=-480-800 sw=480 sh=800 oldSw=480 oldSh=800 stage=480x800', canvas: [480, 800] },
    { viewport: [360, 640, 3], host: 'Prefix=-1080-1920 sw=1080 sh=1920 oldSw=1080 oldSh=1920 stage=1080x1920', canvas: [1080, 1920] },
    // Held sideways at start: the longer side is still the height; the canvas has the viewport's pixels.
    { viewport: [640, 360, 2], host: 'Prefix=-720-1280 sw=720 sh=1280 oldSw=720 oldSh=1280 stage=720x1280', canvas: [1280, 720] },
  ];
  for (const c of cases) {
    const p = await phone(...c.viewport);
    try {
      const line = await hostLine(p.command);
      assert.ok(line.startsWith(`host ${c.host} imei=`), `${c.viewport}: ${line}`);
      const canvas = await p.page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
      assert.deepEqual(canvas, c.canvas, `${c.viewport}`);
      assert.deepEqual(p.errors, []);
    } finally {
      await p.context.close();
    }
  }
});

test('commands answer with what the desktop prints, and bad lines with its message', async () => {
  const p = await phone(360, 640, 2);
  try {
    const dump = await p.command('dump');
    assert.match(dump, /^host Prefix=-720-1280 sw=720 sh=1280 oldSw=720 oldSh=1280 stage=720x1280 imei=\d{15} statusArr=1,1,0,0,0,1 isSetting=0 isDemo=0\n/);
    assert.match(dump, /\nhost clip src=host x=0 y=0 sx=1 sy=1 a=1 v=1 f=1\/1\n/);
    assert.ok(dump.endsWith('\n'));
    assert.equal(await p.command('# a comment'), '');
    assert.equal(await p.command('tap 10 10'), '');
    assert.equal(await p.failure('tapp 1 2'), 'script line 1: unknown command "tapp"');
    assert.equal(await p.failure('tap 1'), 'script line 1: usage: tap X Y');
    assert.equal(await p.failure('screenshot a.png'), 'screenshot: the page takes no screenshots (the browser does)');
    assert.equal(await p.failure('dump'), null);
    // A wait lets that much app time pass on the page's clock: never less.
    const started = Date.now();
    assert.equal(await p.command('wait 1000'), '');
    assert.ok(Date.now() - started >= 950, `${Date.now() - started} ms`);
  } finally {
    await p.context.close();
  }
});

test('without a content server the update check fails visibly, its request among the events', async () => {
  const p = await phone(360, 640, 2);
  try {
    await p.command('wait 2000');
    const events = await p.page.evaluate(() => window.starpick.events.slice());
    assert.match(events[0], new RegExp(`^http GET ${origin}/download/app/versions\\.xml\\?r=0\\.\\d+$`));
    const dump = await p.command('dump');
    assert.match(dump, /\n +errorTip clip src=ErrorTip0 /, dump);
    assert.match(dump, /\n +masker [a-z]+ .* v=1/);
  } finally {
    await p.context.close();
  }
});

test('the identifier is made once per browser and kept across a reload', async () => {
  const imei = async (command) => (await hostLine(command)).match(/ imei=(\d+) /)[1];
  const first = await phone(360, 640, 2);
  const other = await phone(360, 640, 2);
  try {
    const made = await imei(first.command);
    assert.match(made, /^\d{15}$/);
    // Its flush to the browser's database has a moment to finish.
    await first.command('wait 500');
    await first.page.reload();
    await first.page.evaluate(() => window.starpick.ready);
    assert.equal(await imei(first.command), made);
    // Another browser profile is another phone.
    assert.notEqual(await imei(other.command), made);
  } finally {
    await first.context.close();
    await other.context.close();
  }
});
