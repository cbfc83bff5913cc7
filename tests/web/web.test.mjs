// The app's web page in Debian's chromium as a phone, against a real
// starpick-server (SQLite, demo catalogue) on a free loopback port serving the
// built page at /play/. One browser; one phone context per screen profile
// (touch, mobile viewport, the profile's size in device pixels). On every
// profile: the page starts under the server's content security policy, the
// intro is swiped through with touch events and a sky tap reaches the server
// as a draw. On 720x1280 also: the star lands and the bag's number rises, a
// shake of dispatched devicemotion events draws, the basket opens, a prize is
// claimed with Chinese text typed through the keyboard (a touch on a field
// focusing the input within its own event, the keyboard's "next" key walking
// the rows and "done" ending the typing) and found in the database, a reload keeps the settings and the identifier, and hiding and
// showing the tab reports the app's logout and login. Screenshots of each
// screen go to STARPICK_WEB_OUT. The page is driven and read through
// window.starpick.command(), as the desktop scripts drive the desktop build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(join(process.env.STARPICK_NODE_MODULES, 'package.json'));
const { chromium } = require('playwright-core');

const serverExe = process.env.STARPICK_SERVER;
const dist = process.env.STARPICK_WEB_DIST;
const out = process.env.STARPICK_WEB_OUT;
const pictures = fileURLToPath(new URL('../../assets/server/', import.meta.url));

// The three screen profiles: CSS viewport × devicePixelRatio = the profile in
// device pixels. STARPICK_WEB_PROFILES=480x800,... runs only those (the
// steps beyond the sky tap run on 720x1280).
const only = process.env.STARPICK_WEB_PROFILES?.split(',');
const profiles = [
  { name: '720x1280', width: 360, height: 640, dpr: 2, prefix: '-720-1280' },
  { name: '480x800', width: 480, height: 800, dpr: 1, prefix: '-480-800' },
  { name: '1080x1920', width: 360, height: 640, dpr: 3, prefix: '-1080-1920' },
].filter((p) => !only || only.includes(p.name));

// The policy the page runs under: it must need nothing more.
const policy = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; "
  + "img-src 'self' blob: data:; style-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// How long the app may take for one step (animations run on the browser's
// own clock); generous, since a loaded machine only makes steps slower.
const step = 30_000;

function startServer(dir) {
  const db = join(dir, 'web.db');
  const child = spawn(serverExe, ['--db', db, '--port', '0', '--seed', 'demo', '--pictures', pictures, '--web', dist]);
  // The request log, one entry per whole line (a chunk may end mid-line).
  const log = [];
  let partial = '';
  child.stderr.on('data', (chunk) => {
    const lines = (partial + chunk.toString()).split('\n');
    partial = lines.pop();
    log.push(...lines.filter(Boolean));
  });
  const base = new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/listening on (http:\/\/\S+)/);
      if (found) resolve(found[1]);
    });
    child.on('exit', (code) => reject(new Error(`server ended with ${code}: ${log.join('\n')}`)));
  });
  return { child, base, log, db };
}

const hasNginx = () => spawnSync('sh', ['-c', 'command -v nginx']).status === 0;

// A free loopback port (free when asked; the cluster binds it right after).
async function freePort() {
  const { createServer } = await import('node:net');
  return new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// scripts/cluster.sh's nginx in front of one instance on an SQLite file of
// its own, serving the page; stopped by closing the script's input.
async function startCluster(dir) {
  const root = fileURLToPath(new URL('../..', import.meta.url));
  const port = await freePort();
  const script = `set -e
. scripts/cluster.sh
trap cluster_stop EXIT
CLUSTER_SQLITE="$1" cluster_start 1 ${port} demo "$2" --web "$3" >&2
echo "ready $cluster_url"
read -r _ || true`;
  const child = spawn('bash', ['-c', script, 'cluster', join(dir, 'cluster.db'), serverExe, dist], { cwd: root });
  const log = [];
  child.stderr.on('data', (chunk) => log.push(chunk.toString()));
  const url = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/ready (http:\/\/\S+)/);
      if (found) resolve(found[1]);
    });
    child.on('exit', (code) => reject(new Error(`the cluster ended with ${code}: ${log.join('')}`)));
  });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return { url, stop: async () => { child.stdin.end(); await ended; } };
}

// Rows of an SQL query on the server's database (read only), each an array of texts.
function query(db, sql) {
  const result = spawnSync('sqlite3', ['-readonly', '-separator', '\t', db, sql], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.split('\n').filter(Boolean).map((line) => line.split('\t'));
}

// A dump in the desktop's format: the Host's fields, and one entry per
// display object with its depth, name, kind and fields.
function parseDump(text) {
  const lines = text.split('\n').filter(Boolean);
  assert.ok(lines[0]?.startsWith('host '), `not a dump: ${text.slice(0, 200)}`);
  const host = Object.fromEntries(lines[0].split(' ').slice(1).map((kv) => kv.split('=')));
  const nodes = lines.slice(1).map((line) => {
    const depth = (line.length - line.trimStart().length) / 2;
    const [name, kind, ...rest] = line.trim().split(' ');
    const fields = {};
    for (const part of rest) {
      const eq = part.indexOf('=');
      if (eq > 0 && !part.startsWith('text=')) fields[part.slice(0, eq)] = part.slice(eq + 1);
    }
    const text = line.match(/ text="((?:[^"\\]|\\.)*)"$/);
    return { depth, name, kind, ...fields, text: text ? JSON.parse(`"${text[1]}"`) : undefined };
  });
  return { host, nodes, text };
}

// The entries below `node` (its subtree), in order.
function below(dump, node) {
  const at = dump.nodes.indexOf(node);
  const inside = [];
  for (let i = at + 1; i < dump.nodes.length && dump.nodes[i].depth > node.depth; ++i) inside.push(dump.nodes[i]);
  return inside;
}

const named = (dump, name) => dump.nodes.find((n) => n.name === name);
const inIntro = (dump) => dump.nodes.some((n) => n.name === 'intro' && n.src?.startsWith('intro-'));
const onSky = (dump) => !inIntro(dump) && named(dump, 'bagBtn') !== undefined;
const flying = (dump) => dump.nodes.some((n) => n.name === 'throwMC');
// The number on the bag button.
function bagNumber(dump) {
  const bag = named(dump, 'bagBtn');
  const shown = bag && below(dump, bag).find((n) => n.kind === 'text' && /^\d+$/.test(n.text ?? ''));
  return shown ? Number(shown.text) : undefined;
}

// One phone: a context of its own (so its own storage), one page on /play/.
class Phone {
  constructor(browser, profile, base, server, label = profile.name) {
    this.label = label; // the start of its screenshots' names
    this.browser = browser;
    this.profile = profile;
    this.base = base;
    this.server = server;
    this.problems = []; // policy violations, page errors and failed requests of the page
    this.shots = 0;
  }

  async open() {
    const p = this.profile;
    this.context = await this.browser.newContext({
      viewport: { width: p.width, height: p.height },
      screen: { width: p.width, height: p.height },
      deviceScaleFactor: p.dpr,
      isMobile: true,
      hasTouch: true,
      locale: 'zh-CN',
      userAgent: 'Mozilla/5.0 (Linux; Android 13; Phone) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36',
    });
    // Policy violations are reported inside the page; collected from the start.
    await this.context.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    this.page = await this.context.newPage();
    this.page.setDefaultTimeout(step);
    this.page.on('pageerror', (e) => this.problems.push(`page error: ${e.message}`));
    // A failed load shows as its reply below; the browser's own ask for
    // /favicon.ico is not the page's.
    this.page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) this.problems.push(`console: ${m.text()}`);
    });
    this.page.on('response', (r) => {
      if (r.status() >= 400 && new URL(r.url()).pathname !== '/favicon.ico') this.problems.push(`${r.status()} ${r.url()}`);
    });
    // A request a reload cuts short is aborted, not failed.
    this.page.on('requestfailed', (r) => {
      const why = r.failure()?.errorText;
      if (why !== 'net::ERR_ABORTED') this.problems.push(`request failed: ${r.url()} ${why}`);
    });
    this.cdp = await this.context.newCDPSession(this.page);
    await this.load(() => this.page.goto(`${this.base}/play/`));
  }

  // Runs `navigate` and waits for the page's first frame.
  async load(navigate) {
    const reply = await navigate();
    assert.ok([200, 304].includes(reply.status()), `the page answered ${reply.status()}`);
    try {
      // Polled, so that a page that never starts fails within the time-out.
      await this.page.waitForFunction(() => {
        if (!window.starpick?.ready) return false;
        if (!window.__waiting) {
          window.__waiting = true;
          window.starpick.ready.then(() => { window.__started = true; });
        }
        return window.__started === true;
      }, null, { timeout: step });
    } catch (e) {
      await this.checkClean(); // a blocked script or failed load says more than the time-out
      throw e;
    }
  }

  async command(line) {
    return this.page.evaluate((l) => window.starpick.command(l), line);
  }

  async dump() {
    return parseDump(await this.command('dump'));
  }

  // Dumps until `predicate` holds (answering that dump), or fails naming `what`.
  async until(what, predicate, timeout = step) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      last = await this.dump();
      if (predicate(last)) return last;
      await this.page.waitForTimeout(150);
    }
    assert.fail(`${this.profile.name}: ${what} did not happen; the last dump:\n${last?.text.slice(0, 3000)}`);
  }

  // CSS pixels of the page for a point of the stage in device pixels: the
  // stage fills the canvas, or is fitted into it with its aspect kept and
  // centred once the page has been turned.
  async toPage(x, y) {
    const d = await this.dump();
    const [sw, sh] = d.host.stage.split('x').map(Number);
    const box = await this.page.locator('canvas').first().boundingBox();
    const scale = Math.min(box.width / sw, box.height / sh);
    const left = box.x + (box.width - sw * scale) / 2;
    const top = box.y + (box.height - sh * scale) / 2;
    return { x: left + x * scale, y: top + y * scale };
  }

  async touch(type, points) {
    await this.cdp.send('Input.dispatchTouchEvent', {
      type,
      touchPoints: points.map((p) => ({ x: p.x, y: p.y, radiusX: 4, radiusY: 4, force: 1, id: 0 })),
    });
  }

  // A real touch: down and up at a stage point (device pixels).
  async tap(x, y) {
    const at = await this.toPage(x, y);
    await this.touch('touchStart', [at]);
    await this.page.waitForTimeout(50);
    await this.touch('touchEnd', []);
  }

  // A finger dragged leftwards across the middle of the screen, in steps a
  // frame apart, as the desktop's `swipe left` moves (centre to 40 % of the width).
  async swipeLeft() {
    const d = await this.dump();
    const [sw, sh] = d.host.stage.split('x').map(Number);
    const from = await this.toPage(sw / 2, sh / 2);
    const to = await this.toPage(sw * 0.1, sh / 2);
    await this.touch('touchStart', [from]);
    for (let i = 1; i <= 6; ++i) {
      await this.page.waitForTimeout(17);
      await this.touch('touchMove', [{ x: from.x + ((to.x - from.x) * i) / 6, y: from.y }]);
    }
    await this.page.waitForTimeout(17);
    await this.touch('touchEnd', []);
  }

  // Alternating sideways accelerations of `g` (the desktop's `shake G`: seven
  // samples 100 ms apart, the last at rest), as devicemotion events in m/s²
  // with gravity along the screen's z axis, as a phone lying on its back reports.
  async shake(g) {
    const gravity = 9.80665;
    const samples = [1, -1, 1, -1, 1, -1, 0].map((s) => s * (g / 2) * gravity);
    for (const x of samples) {
      await this.page.evaluate(
        ({ x, z }) => window.dispatchEvent(new DeviceMotionEvent('devicemotion', {
          accelerationIncludingGravity: { x, y: 0, z },
          acceleration: { x, y: 0, z: 0 },
          interval: 100,
        })),
        { x, z: gravity });
      await this.page.waitForTimeout(100);
    }
  }

  // Hides the tab and shows it again as the browser does when the user
  // switches away: the visibility state, visibilitychange, pagehide/pageshow.
  async hideAndShow() {
    for (const hidden of [true, false]) {
      await this.page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
        document.dispatchEvent(new Event('visibilitychange'));
        window.dispatchEvent(new PageTransitionEvent(h ? 'pagehide' : 'pageshow', { persisted: true }));
      }, hidden);
      await this.page.waitForTimeout(500);
    }
  }

  async screenshot(what) {
    this.shots += 1;
    const file = join(out, `${this.label}-${String(this.shots).padStart(2, '0')}-${what}.png`);
    await this.page.screenshot({ path: file });
  }

  async checkClean() {
    const violations = await this.page.evaluate(() => window.__violations);
    assert.deepEqual(violations, [], `${this.profile.name}: the page broke its content security policy`);
    assert.deepEqual(this.problems, [], `${this.profile.name}: the page had errors`);
  }

  // The draws the server logged for this phone's user.
  drawsLogged(imei) {
    return this.server.log.filter((l) => l.includes(`star!draw?userIdentifying=${imei}&`)).length;
  }
}

// The intro's pages by their titles; a page is showing when its title is fully shown.
const introTitles = ['摇一摇，摘星星', '点一点星空，或者静静等待', '篮子里能装二十颗星星，\n中奖就填写信息领奖品'];
const introPage = (page) => (d) => inIntro(d)
  && d.nodes.some((n) => n.text === introTitles[page - 1] && n.v === '1' && n.a === '1');

// From a fresh start to the sky: the intro's three pages, the second and
// third reached by touch swipes, and the tap on the last that closes it.
// Answers the identifier.
async function throughTheIntro(phone) {
  const p = phone.profile;
  const first = await phone.until('the intro\'s first page', introPage(1));
  assert.equal(first.host.Prefix, p.prefix);
  assert.equal(first.host.stage, p.name, 'the stage has the profile\'s size in device pixels');
  await phone.page.waitForTimeout(3000); // its pictures sliding in, for the picture
  await phone.screenshot('intro-page-1');
  for (const page of [2, 3]) {
    await phone.swipeLeft();
    await phone.until(`the intro's page ${page}`, introPage(page));
    await phone.page.waitForTimeout(2000); // its pictures sliding in, for the picture
    await phone.screenshot(`intro-page-${page}`);
  }
  // The last page closes on a tap anywhere once its animation has played
  // to the end and its hint shows.
  await phone.until('the intro\'s end with its hint', (d) => {
    const [frame, total] = named(d, 'intro').f.split('/');
    return frame === total && d.nodes.some((n) => n.text === '点击任意处开始' && n.v === '1');
  });
  const [sw, sh] = p.name.split('x').map(Number);
  await phone.tap(sw / 2, sh / 2);
  const sky = await phone.until('the sky after the intro', onSky);
  await phone.page.waitForTimeout(1500);
  await phone.screenshot('sky');
  assert.match(sky.host.imei, /^\S+$/);
  return sky.host.imei;
}

// The user's items as the server lists them: content in the basket and prizes not yet claimed.
async function serverItems(base, imei) {
  const records = async (path) => {
    const xml = await (await fetch(`${base}${path}`)).text();
    return [...xml.matchAll(/<data>(.*?)<\/data>/gs)].map((m) => Object.fromEntries(
      [...m[1].matchAll(/<([A-Za-z]+)(?:\/>|>([^<]*)<\/\1>)/g)].map((f) => [f[1], f[2] ?? ''])));
  };
  const content = await records(`/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=all&userIdentifying=${imei}&r=0.5`);
  const prizes = (await records(`/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=${imei}&r=0.5`))
    .filter((p) => p.redeemed === '0');
  return { content, prizes, count: content.length + prizes.length, records };
}

test('the app as a web page on a phone', { timeout: 280_000 }, async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'starpick-web-'));
  const server = startServer(dir);
  const base = await server.base;
  const browser = await chromium.launch({
    executablePath: process.env.STARPICK_CHROMIUM,
    args: ['--no-sandbox', '--lang=zh-CN', '--autoplay-policy=no-user-gesture-required'],
  });
  t.after(async () => {
    await browser.close();
    server.child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  });

  await t.test('the page is served as its build left it', async () => {
    for (const [file, type] of [['', 'text/html; charset=utf-8'], ['starpick.js', 'text/javascript; charset=utf-8'],
      ['starpick.wasm', 'application/wasm'], ['starpick.data', 'application/octet-stream']]) {
      const reply = await fetch(`${base}/play/${file}`, { headers: { 'Accept-Encoding': 'gzip' } });
      assert.equal(reply.status, 200, file);
      assert.equal(reply.headers.get('content-type'), type, file);
      assert.equal(reply.headers.get('content-encoding'), 'gzip', `${file}: its gzip copy`);
      assert.equal(reply.headers.get('cache-control'), 'no-cache', file);
      assert.equal(reply.headers.get('x-content-type-options'), 'nosniff', file);
      assert.equal(reply.headers.get('content-security-policy'), policy, file);
      await reply.arrayBuffer();
    }
  });

  // The phone's steps build on each other: once one fails, the later ones
  // on that phone are skipped rather than waiting out their time-outs.
  const failed = new Set();
  const phoneStep = (profile, name, fn) => t.test(`${profile}: ${name}`,
    { skip: failed.has(profile) && 'an earlier step on this phone failed' },
    async (...args) => {
      try {
        await fn(...args);
      } catch (e) {
        failed.add(profile);
        throw e;
      }
    });

  const phones = {};
  const firstSteps = (profile) =>
    phoneStep(profile.name, 'the intro swiped with touch, then a sky tap draws', async () => {
      const phone = new Phone(browser, profile, base, server);
      phones[profile.name] = phone;
      await phone.open();
      await phone.screenshot('start');
      const imei = await throughTheIntro(phone);
      phone.imei = imei;
      assert.equal(phone.drawsLogged(imei), 0);
      phone.bag = bagNumber(await phone.until('the basket loaded', (d) => bagNumber(d) !== undefined));
      // The upper sky, clear of the mascot and the menu: 200,420 on 720x1280.
      // The mascot takes a tap only once it stands idle on the sky, so a tap
      // that finds it still arriving is given again.
      const [sw, sh] = profile.name.split('x').map(Number);
      const end = Date.now() + step;
      while (phone.drawsLogged(imei) === 0 && Date.now() < end) {
        await phone.tap(Math.round((sw * 200) / 720), Math.round((sh * 420) / 1280));
        const waited = Date.now() + 1500;
        while (phone.drawsLogged(imei) === 0 && Date.now() < waited) await phone.page.waitForTimeout(100);
      }
      assert.equal(phone.drawsLogged(imei), 1, 'the tap reached the server as one draw');
      await phone.screenshot('tap');
      await phone.checkClean();
    });

  // The phone the longer story plays on goes first, so that its page never
  // waits in the background while other phones run.
  const main = profiles.find((p) => p.name === '720x1280');
  if (main) await firstSteps(main);
  else failed.add('720x1280');
  const phone = phones['720x1280'];

  // Sampled until the bag's number rises: never above the old number while a
  // star still flies, and at last what the server holds for the user.
  async function starLands(what) {
    const seen = [];
    const landed = await phone.until(what, (d) => {
      seen.push({ flying: flying(d), bag: bagNumber(d) });
      return !flying(d) && bagNumber(d) > phone.bag;
    }, step * 2);
    assert.ok(seen.some((s) => s.flying), 'a star was seen flying to the bag');
    for (const s of seen) if (s.flying) assert.ok(s.bag <= phone.bag, `the bag rose to ${s.bag} mid-flight`);
    const items = await serverItems(base, phone.imei);
    assert.equal(bagNumber(landed), items.count, 'the bag counts what the server holds');
    phone.bag = bagNumber(landed);
  }

  await phoneStep('720x1280', 'the drawn star lands in the bag', async () => {
    await starLands('the star landing in the bag');
    await phone.screenshot('landed');
  });

  await phoneStep('720x1280', 'a shake of devicemotion events draws', async () => {
    const before = phone.drawsLogged(phone.imei);
    // The mascot takes a shake only while idle: the first loads the shake
    // clip, the next throws; a few tries cover a mascot still busy.
    const end = Date.now() + step * 2;
    while (phone.drawsLogged(phone.imei) === before && Date.now() < end) {
      await phone.shake(1.5);
      await phone.page.waitForTimeout(300);
    }
    assert.equal(phone.drawsLogged(phone.imei), before + 1, 'one draw for the shake');
    await phone.screenshot('shake');
    await starLands('the shaken star landing in the bag');
  });

  await phoneStep('720x1280', 'a reload keeps the settings and the identifier, revalidating the files', async () => {
    const before = await phone.dump();
    const logged = server.log.length;
    await phone.load(() => phone.page.reload());
    const after = await phone.until('the sky after the reload', (d) => onSky(d) && bagNumber(d) === phone.bag);
    assert.equal(inIntro(after), false, 'no intro again');
    assert.equal(after.host.imei, phone.imei);
    assert.equal(after.host.statusArr, before.host.statusArr);
    await phone.screenshot('reloaded');
    // The browser kept its copies and asked whether they are current.
    const files = server.log.slice(logged).filter((l) => l.startsWith('GET /play/'));
    for (const file of ['starpick.js', 'starpick.wasm', 'starpick.data']) {
      assert.ok(files.some((l) => l.startsWith(`GET /play/${file} 304`)), `${file} revalidated:\n${files.join('\n')}`);
    }
  });

  await phoneStep('720x1280', 'the basket opens and a prize is claimed with Chinese typed in', async () => {
    const imei = phone.imei;
    const { records } = await serverItems(base, imei);
    // Drawn for this user until a prize sent by post is won (the demo wins
    // 28 % of draws, 7 % by post); every other prize won on the way is given
    // up, so that however the rolls fall the basket keeps a slot for it.
    for (let i = 0; i < 200; ++i) {
      const [drawn] = await records(`/officialadmin/activity/star!draw?userIdentifying=${imei}&r=0.5`);
      if (drawn.status !== '1') continue;
      if (drawn.deliveryKind !== '1') break;
      const given = await fetch(
        `${base}/officialadmin/contentInterface/contentOperation!delPrizeInfoById?id=${drawn.id}&userIdentifying=${imei}&r=0.5`);
      assert.equal((await given.text()).trim(), '1', `prize ${drawn.id} given up`);
    }
    const { content, prizes, count } = await serverItems(base, imei);
    const target = prizes.findLastIndex((p) => p.deliveryKind !== '1');
    assert.ok(target >= 0, 'a prize sent by post was won');
    const slot = content.length + target;
    assert.ok(slot < 20, 'the prize has a slot');

    // The 720x1280 basket: four columns and five rows of slots, content
    // first, then the prizes; it asks the server again when it opens.
    const xs = [138, 286, 434, 582];
    const ys = [370, 515, 660, 805, 950];
    await phone.tap(600, 1140);
    await phone.until('the basket', (d) => {
      const panel = named(d, 'starsBtn');
      return panel?.v === '1' && below(d, panel).some((n) => n.text === '我的星篮') && bagNumber(d) === count;
    });
    await phone.page.waitForTimeout(1000);
    await phone.screenshot('basket');
    await phone.tap(xs[slot % 4], ys[Math.floor(slot / 4)]);
    await phone.page.waitForTimeout(2000);
    await phone.screenshot('prize');
    await phone.tap(510, 1180);
    await phone.until('the claim form', (d) => named(d, 'importation') !== undefined);
    await phone.page.waitForTimeout(1000);

    // The 720x1280 form: rows 120 apart from the name at 264, the three-line
    // address at 781. The app gives the name field the focus: the input lies
    // over it and its keyboard's action key reads "next".
    const focused = (d) => {
      const field = d.nodes.find((n) => n.focus === '1');
      if (!field) return undefined;
      const at = d.nodes.indexOf(field);
      const row = d.nodes.slice(0, at).reverse().find((n) => n.depth === field.depth - 1);
      return `${row.name}/${field.name}`;
    };
    const input = () => phone.page.evaluate(() => {
      const t = document.getElementById('text-input');
      const box = t.getBoundingClientRect();
      return { active: document.activeElement === t, shown: t.style.display !== 'none', key: t.enterKeyHint,
        top: Math.round(box.top) };
    });
    await phone.until('the name field focused', (d) => focused(d) === 'm0/t');
    assert.deepEqual(await input(), { active: true, shown: true, key: 'next', top: 122 });
    await phone.page.keyboard.insertText('张三');

    // iOS refuses a focus() made outside a touch's own event, so a field the
    // app focused on its own frame may have no keyboard: a touch on another
    // field focuses the input within the touch's own event.
    const watchTouchEnd = () => phone.page.evaluate(() => {
      document.getElementById('text-input').blur();
      window.__touchFocus = [];
      window.addEventListener('touchend', () => {
        const t = document.getElementById('text-input');
        window.__touchFocus.push({ active: document.activeElement === t, top: Math.round(t.getBoundingClientRect().top) });
      }, { once: true });
    });
    // A drag from the e-mail row's label that ends on the mobile field is no
    // tap: the input stays unfocused.
    await watchTouchEnd();
    const from = await phone.toPage(360, 445);
    const to = await phone.toPage(360, 384);
    await phone.touch('touchStart', [from]);
    await phone.page.waitForTimeout(50);
    await phone.touch('touchMove', [to]);
    await phone.page.waitForTimeout(50);
    await phone.touch('touchEnd', []);
    assert.deepEqual(await phone.page.evaluate(() => window.__touchFocus), [{ active: false, top: 122 }]);
    await watchTouchEnd();
    await phone.tap(360, 384);
    assert.deepEqual(await phone.page.evaluate(() => window.__touchFocus), [{ active: true, top: 182 }]);
    await phone.until('the mobile field focused by the touch', (d) => focused(d) === 'm1/t');
    await phone.page.keyboard.insertText('13812345678');

    // The keyboard's "next" key (Enter) walks the rows; the last one's reads "done".
    const rows = [['m2/t', 'li@mail.cn', 'next', 242], ['m3/t', '100080', 'next', 302], ['m4/t', '北京市海淀区中关村', 'done', 362]];
    for (const [row, text, key, top] of rows) {
      await phone.page.keyboard.press('Enter');
      await phone.until(`${row} focused by the next key`, (d) => focused(d) === row);
      assert.deepEqual(await input(), { active: true, shown: true, key, top }, row);
      await phone.page.keyboard.insertText(text);
      await phone.page.waitForTimeout(200);
    }
    await phone.screenshot('form-filled');
    // A phone's on-screen keyboard of 260 CSS px: the visual viewport 380
    // high. The address field, which has the focus, moves up above it (its
    // bottom edge from 838 to the keyboard's top, 760, less 25.6); once the
    // keyboard goes the body is back at rest, the submit button where it was.
    const keyboard = (height) => phone.page.evaluate((h) => {
      const visible = window.visualViewport;
      if (h === null) delete visible.height;
      else Object.defineProperty(visible, 'height', { configurable: true, get: () => h });
      visible.dispatchEvent(new Event('resize'));
    }, height);
    const body = (d) => below(d, named(d, 'importation')).find((n) => n.name === 'allMc');
    await keyboard(380);
    await phone.until('the address field above the keyboard', (d) => body(d)?.y === '-103.6');
    await phone.screenshot('form-keyboard');
    await keyboard(null);
    await phone.until('the form at rest once the keyboard went', (d) => body(d)?.y === '0');
    // "done" on the address ends the typing: no field has the focus, the input is hidden.
    await phone.page.keyboard.press('Enter');
    await phone.until('no field focused after done', (d) => focused(d) === undefined);
    assert.deepEqual(await input(), { active: false, shown: false, key: 'done', top: 0 });
    await phone.tap(360, 956);
    await phone.until('the success tip', (d) => named(d, 'successTip')?.src === 'main/Success0Tip0');
    await phone.page.waitForTimeout(1000);
    await phone.screenshot('claimed');

    const [row] = query(server.db,
      `SELECT redeemed, receiver, contact, email, postcode, address FROM prize_entries WHERE id = ${Number(prizes[target].id)}`);
    assert.deepEqual(row, ['1', '张三', '13812345678', 'li@mail.cn', '100080', '北京市海淀区中关村']);
    // The details went out masked in the request log.
    const claims = server.log.filter((l) => l.includes('saveReceiveInfo'));
    assert.equal(claims.length, 1, claims.join('\n'));
    for (const secret of ['张三', '%E5%BC%A0', '13812345678', 'li%40mail.cn', '100080']) {
      assert.ok(!server.log.some((l) => l.includes(secret)), `${secret} is in the server's log`);
    }
    await phone.tap(360, 970);
    await phone.until('the sky after the claim', (d) => named(d, 'successTip') === undefined);
  });

  await phoneStep('720x1280', 'hiding and showing the tab reports logout and login', async () => {
    const sessions = () => query(server.db,
      `SELECT event FROM sessions WHERE user = '${phone.imei.replace(/'/g, "''")}' ORDER BY id`).map((r) => r[0]);
    const before = sessions();
    await phone.hideAndShow();
    await phone.until('the lifecycle report', () => sessions().length >= before.length + 2);
    assert.deepEqual(sessions().slice(before.length), ['logout', 'login']);
    await phone.screenshot('shown-again');
    await phone.checkClean();
  });

  await phoneStep('720x1280', 'turned sideways, the stage keeps its size between bars and touches still land', async () => {
    // 640x360 CSS pixels at a ratio of 2: the 720x1280 stage drawn 405 pixels
    // wide from 437, a bar on either side.
    await phone.page.setViewportSize({ width: 640, height: 360 });
    await phone.page.waitForTimeout(500);
    const turned = await phone.dump();
    assert.equal(turned.host.stage, '720x1280');
    await phone.tap(600, 1140);
    await phone.until('the basket on the turned page', (d) => {
      const panel = named(d, 'starsBtn');
      return panel?.v === '1' && below(d, panel).some((n) => n.text === '我的星篮');
    });
    await phone.page.waitForTimeout(1000);
    await phone.screenshot('turned-basket');
    await phone.checkClean();
  });

  for (const profile of profiles.filter((p) => p !== main)) {
    await firstSteps(profile);
    await phones[profile.name]?.context?.close();
  }

  await t.test('behind the nginx of scripts/cluster.sh the page starts the same', {
    skip: !hasNginx() && 'nginx is not installed (apt-get install nginx-light)',
  }, async () => {
    const cluster = await startCluster(dir);
    try {
      for (const file of ['', 'starpick.wasm', 'starpick.data']) {
        const reply = await fetch(`${cluster.url}/play/${file}`, { headers: { 'Accept-Encoding': 'gzip' } });
        assert.equal(reply.status, 200, file);
        assert.equal(reply.headers.get('content-encoding'), 'gzip', `${file}: the instance's gzip copy`);
        assert.ok(reply.headers.get('etag'), `${file}: its tag`);
        assert.equal(reply.headers.get('content-security-policy'), policy, file);
        await reply.arrayBuffer();
      }
      const phone = new Phone(browser, profiles[0], cluster.url, server, 'nginx-720x1280');
      await phone.open();
      const first = await phone.until('the intro behind nginx', introPage(1));
      assert.equal(first.host.stage, '720x1280');
      await phone.screenshot('intro-page-1');
      await phone.checkClean();
      await phone.context.close();
    } finally {
      await cluster.stop();
    }
  });
});
