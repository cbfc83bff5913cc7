// The operator console in a real browser against a real starpick-server on a
// free loopback port: sign-in, a prize won through the app's protocol, claims
// with hostile delivery details shown as text and exported safely, shipping,
// the catalogue, the numbers, and sign-out. With STARPICK_CONSOLE_SCREENSHOTS
// set to a folder, every page is also saved there as a picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(join(process.env.STARPICK_NODE_MODULES, 'package.json'));
const { chromium } = require('playwright-core');

const serverExe = process.env.STARPICK_SERVER;
const shots = process.env.STARPICK_CONSOLE_SCREENSHOTS;
const account = '运营甲';
// The console's zone: at +05:45, its days and hours begin at a quarter past the UTC hour.
const zone = 'Asia/Kathmandu';
const password = 'star picker 42';

// Pictures of the demo catalogue (600×400 JPEG), uploaded as an operator would.
const assets = new URL('../../assets/server/', import.meta.url);
const prizePicture = readFileSync(new URL('prize-1.jpg', assets));
const contentPicture = readFileSync(new URL('content-1.jpg', assets));

const hostile = {
  receiver: '<img src=x onerror=alert(1)>',
  email: '"quoted"@例子.cn',
  address: '=HYPERLINK("http://example.invalid","点我")',
  contact: '+8613800000000',
  postcode: '-1000',
};
const plain = {
  receiver: '王小明',
  email: '@wang',
  address: '北京市朝阳区 "引号" 1号 <script>alert(2)</script>',
  contact: '13900000000',
  postcode: '100020',
};

// The fields of each `data` record of a protocol reply, unescaped.
// Today's date (YYYY-MM-DD) on the clocks of `zone`.
function dateIn(zone) {
  return new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' })
    .format(new Date());
}

function records(xml) {
  const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
  return [...xml.matchAll(/<data>(.*?)<\/data>/gs)].map((m) =>
    [...m[1].matchAll(/<([A-Za-z]+)(?:\/>|>([^<]*)<\/\1>)/g)].map((f) => unescape(f[2] ?? '')));
}

function startServer(dir) {
  const db = join(dir, 'console.db');
  const pictures = join(dir, 'pictures');
  mkdirSync(pictures);
  const added = spawnSync(serverExe, ['--db', db, '--add-operator', account], { input: `${password}\n` });
  assert.equal(added.status, 0, added.stderr.toString());
  const child = spawn(serverExe, ['--db', db, '--port', '0', '--pictures', pictures, '--time-zone', zone]);
  const log = [];
  child.stderr.on('data', (chunk) => log.push(chunk.toString()));
  const base = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = out.match(/listening on (http:\/\/\S+)/);
      if (found) resolve(found[1]);
    });
    child.on('exit', (code) => reject(new Error(`server ended with ${code}: ${log.join('')}`)));
  });
  return { child, base, log, pictures };
}

test('the operator console in a browser', { timeout: 90_000 }, async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'starpick-console-'));
  const server = startServer(dir);
  const base = await server.base;
  const browser = await chromium.launch({
    executablePath: process.env.STARPICK_CHROMIUM,
    args: ['--no-sandbox', '--lang=zh-CN'],
  });
  const context = await browser.newContext({ acceptDownloads: true, locale: 'zh-CN', viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.setDefaultTimeout(10_000);
  const dialogs = [];
  page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
  const shot = async (name) => {
    if (shots) await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
  };
  const draw = async (user) =>
    records(await (await fetch(`${base}/officialadmin/activity/star!draw?userIdentifying=${user}&r=0.5`)).text())[0];
  const won = [];

  t.after(async () => {
    await browser.close();
    server.child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  });

  await t.test('a visitor without a session gets the sign-in page and nothing else', async () => {
    const reply = await page.goto(`${base}/admin/claims`);
    assert.equal(reply.status(), 401);
    assert.equal(await page.locator('input[name=password]').count(), 1);
    assert.equal(await page.locator('table').count(), 0);
    await page.fill('input[name=name]', account);
    await page.fill('input[name=password]', 'not the password');
    await page.click('button[type=submit]');
    assert.equal(await page.textContent('p.problem'), '用户名或密码不正确。');
    await shot('sign-in');
  });

  await t.test('sign in', async () => {
    await page.fill('input[name=password]', password);
    await page.click('button[type=submit]');
    assert.equal(new URL(page.url()).pathname, '/admin/');
    assert.equal(await page.textContent('main h1'), '概览');
    assert.equal(await page.textContent('header .who'), account);
  });

  await t.test('add a prize with stock 2 and probability 1; a second one past 1 is refused', async () => {
    await page.click('nav >> text=奖品');
    const expires = new Date(Date.now() + 30 * 86400_000).toISOString().slice(0, 16);
    await page.fill('textarea[name=description]', '测试奖品 <b>粗体</b>');
    await page.selectOption('select[name=delivery]', '2');
    await page.fill('input[name=stock]', '2');
    await page.fill('input[name=probability]', '1');
    await page.fill('input[name=expires]', expires);
    await page.setInputFiles('input[name=picture]', { name: '奖品.jpg', mimeType: 'image/jpeg', buffer: prizePicture });
    await page.click('form.card button[type=submit]');
    assert.equal(await page.textContent('p.notice'), '已添加奖品 #1，从下一次抽奖起生效。');
    const row = page.locator('table.prizes tbody tr');
    assert.equal(await row.count(), 1);
    // Without a short name the lists name the prize by its description.
    assert.equal(await row.locator('td.name').textContent(), '测试奖品 <b>粗体</b>');
    assert.equal(await row.locator('td.description').textContent(), '测试奖品 <b>粗体</b>');
    assert.equal(await row.locator('td.state').textContent(), '可抽中');
    assert.equal(await row.locator('td.stock').textContent(), '2');
    assert.equal(await row.locator('td.odds').textContent(), '1');
    assert.equal(await page.textContent('p.odds strong'), '1');
    assert.equal(await row.locator('img').evaluate((img) => img.naturalWidth), 600);
    assert.deepEqual(readdirSync(server.pictures).map((f) => /^p-[0-9a-f]{16}\.jpg$/.test(f)), [true]);

    await page.fill('textarea[name=description]', '第二个奖品');
    await page.fill('input[name=stock]', '1');
    await page.fill('input[name=probability]', '0.5');
    await page.fill('input[name=expires]', expires);
    await page.click('form.card button[type=submit]');
    assert.match(await page.textContent('p.problem'), /中奖概率之和将为 1\.5，超过了 1，所以没有保存/);
    assert.equal(await page.locator('table.prizes tbody tr').count(), 1);
    assert.equal(await page.inputValue('textarea[name=description]'), '第二个奖品');
    await shot('prizes');
  });

  await t.test('two draws through the protocol win the prize and a third does not', async () => {
    for (const user of ['device-A', 'device-B']) {
      const record = await draw(user);
      assert.equal(record[1], '1', `draw of ${user}`);
      assert.equal(record[2], '测试奖品 <b>粗体</b>');
      won.push(record[0]);
    }
    const third = await draw('device-C');
    assert.equal(third[1], '0');
    await fetch(`${base}/officialadmin/contentInterface/contentOperation!appLogin?appType=1&userIdentifying=device-A&r=0.5`);
  });

  await t.test('claims with hostile delivery details are shown as text', async () => {
    const claim = async (id, user, d) => {
      const q = [`sendPrize.id=${id}`, `sendPrize.userIdentifying=${user}`,
        `sendPrize.receiver=${encodeURIComponent(d.receiver)}`, `sendPrize.receiverEmail=${encodeURIComponent(d.email)}`,
        `sendPrize.address=${encodeURIComponent(d.address)}`, `sendPrize.contact=${encodeURIComponent(d.contact)}`,
        `sendPrize.postcode=${encodeURIComponent(d.postcode)}`, 'r=0.5'].join('&');
      const body = await (await fetch(`${base}/officialadmin/activity/sendPrize!saveReceiveInfo?&${q}`)).text();
      assert.equal(records(body).length, 1, body);
    };
    await claim(won[0], 'device-A', hostile);
    await claim(won[1], 'device-B', plain);

    await page.click('nav >> text=待发货');
    const rows = page.locator('table.claims tbody tr');
    assert.equal(await rows.count(), 2);
    for (const [i, d] of [[0, hostile], [1, plain]]) {
      for (const cell of ['receiver', 'email', 'address', 'contact', 'postcode'])
        assert.equal(await rows.nth(i).locator(`td.${cell === 'email' ? 'email' : cell}`).textContent(), d[cell]);
    }
    assert.equal(await page.locator('table.claims img, table.claims script').count(), 0);
    assert.deepEqual(dialogs, []);
    await shot('claims');
  });

  await t.test('the CSV carries the claims with a byte-order mark and formula-safe cells', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('a.csv')]);
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lines = bytes.subarray(3).toString('utf8').split('\r\n');
    assert.equal(lines.length, 4);
    assert.equal(lines[3], '');
    assert.equal(lines[0], '"编号","奖品","用户","收件人","手机","邮箱","地址","邮编","领奖时间","发货时间","发货备注"');
    assert.ok(lines[1].startsWith(`"${won[0]}","测试奖品 <b>粗体</b>","device-A","<img src=x onerror=alert(1)>",` +
      `"'+8613800000000","""quoted""@例子.cn","'=HYPERLINK(""http://example.invalid"",""点我"")","'-1000","`), lines[1]);
    assert.ok(lines[2].startsWith(`"${won[1]}","测试奖品 <b>粗体</b>","device-B","王小明","13900000000","'@wang",` +
      `"北京市朝阳区 ""引号"" 1号 <script>alert(2)</script>","100020","`), lines[2]);
  });

  await t.test('mark one claim shipped with a note', async () => {
    const first = page.locator(`tr[data-claim="${won[0]}"]`);
    await first.locator('input[name=note]').fill('顺丰 SF123 <i>');
    await first.locator('button').click();
    assert.equal(await page.textContent('p.notice'), `已将 #${won[0]} 标记为已发货。`);
    // The page stays on the claims not shipped yet, so the shipped one has left it.
    assert.equal(await page.inputValue('select[name=state]'), 'open');
    assert.deepEqual(await page.locator('table.claims tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.claim)),
      [won[1]]);
    await page.selectOption('select[name=state]', 'all');
    await page.click('form.filter button');
    assert.equal(new URL(page.url()).searchParams.get('state'), 'all');
    assert.match(await page.locator(`tr[data-claim="${won[0]}"] td.ship`).textContent(), /^已发货 \d{4}-\d\d-\d\d \d\d:\d\d/);
    assert.equal(await page.locator(`tr[data-claim="${won[0]}"] td.ship .note`).textContent(), '顺丰 SF123 <i>');
    assert.equal(await page.locator(`tr[data-claim="${won[0]}"] td.ship .by`).textContent(), account);
    assert.equal(await page.locator(`tr[data-claim="${won[1]}"] button`).count(), 1);
    await shot('claims-shipped');
  });

  await t.test('a CSV of tracking numbers is previewed row by row and saved all or nothing', async () => {
    await page.goto(`${base}/admin/claims?state=all`);
    const csv = (rows) => ({ name: '发货.csv', mimeType: 'text/csv', buffer: Buffer.from(rows, 'utf8') });
    await page.setInputFiles('input[name=csv]', csv(`编号,快递单号\r\n${won[1]},YT123\r\n${won[0]},SF9\r\n`));
    await page.click('form[action="/admin/claims/import"] button');
    assert.deepEqual(await page.locator('table.import td.outcome').allTextContents(), ['可以发货', '已经发货了。']);
    assert.equal(await page.locator('text=确认导入').count(), 0);
    await shot('claims-import');
    await page.goto(`${base}/admin/claims`);
    await page.setInputFiles('input[name=csv]', csv(`${won[1]},YT123\n`));
    await page.click('form[action="/admin/claims/import"] button');
    await page.click('text=确认导入 1 条');
    assert.equal(await page.textContent('p.notice'), '已导入 1 条发货记录。');
    assert.equal(await page.locator('table.claims tbody tr[data-claim]').count(), 0, 'nothing is left to ship');
  });

  await t.test('the catalogue: add, edit and see an item escaped', async () => {
    await page.click('nav >> text=内容');
    await page.selectOption('select[name=group]', '3');
    await page.fill('input[name=title]', '<script>alert(3)</script> 星空');
    await page.fill('input[name=source]', '天文台');
    await page.fill('textarea[name=text]', '今晚有流星雨。');
    await page.setInputFiles('input[name=picture]', { name: 'sky.jpg', mimeType: 'image/jpeg', buffer: contentPicture });
    await page.click('form.card button[type=submit]');
    assert.equal(await page.textContent('p.notice'), '已添加内容 #1。');
    const row = page.locator('table.content tbody tr');
    assert.equal(await row.locator('td').nth(2).textContent(), '<script>alert(3)</script> 星空');
    assert.equal(await row.locator('td').nth(6).textContent(), '0');
    await fetch(`${base}/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=3&userIdentifying=device-A&r=0.5`);
    await page.reload();
    assert.equal(await row.locator('td').nth(6).textContent(), '1');
    await shot('content');
    await row.locator('a').click();
    assert.equal(await page.inputValue('input[name=title]'), '<script>alert(3)</script> 星空');
    await shot('content-edit');
    await page.fill('input[name=source]', '紫金山天文台');
    await page.click('form.card button[type=submit]');
    assert.equal(await page.textContent('p.notice'), '已保存内容 #1。');
    assert.equal(await row.locator('td').nth(3).textContent(), '紫金山天文台');
    assert.deepEqual(dialogs, []);
  });

  await t.test('the prize edit page and the numbers of today', async () => {
    await page.goto(`${base}/admin/prizes/edit?id=1`);
    assert.equal(await page.inputValue('input[name=stock]'), '0');
    await shot('prize-edit');
    await page.click('nav >> text=概览');
    const today = page.locator('table.numbers tbody tr').first();
    assert.deepEqual(await today.locator('td').allTextContents(), [dateIn(zone), '3', '2', '1', '2']);
    const charts = page.locator('svg.chart');
    assert.equal(await charts.nth(0).locator('polyline').count(), 4, 'per day: draws, wins, logins, claims');
    assert.equal(await charts.nth(1).locator('polyline').count(), 4, 'per hour: draws, wins, logins, claims');
    // This hour: the two wins and the two claims of this test (the last point of each line is the hour now).
    const last = async (series) => (await charts.nth(1).locator(`polyline[data-series="${series}"]`)
      .getAttribute('points')).split(' ').at(-1);
    assert.equal(await last('中奖'), await last('领奖'));
    assert.notEqual(await last('中奖'), await last('登录'));
    // Per prize: the two draws that found it in stock (the third found none), wins 2, claims 2, stock 0.
    assert.deepEqual(await page.locator('svg.prizes-chart rect.bar').evaluateAll((bars) =>
      bars.map((b) => [b.dataset.series, b.nextElementSibling.textContent])),
    [['可抽中时的抽奖', '2，中奖率 100.00%'], ['中奖', '2'], ['领奖', '2'], ['剩余库存', '0']]);
    await shot('overview');
  });

  await t.test('every claim has its confirmation mail: given up for an address that cannot be mailed, else in the outbox', async () => {
    // A second prize, won and claimed with an address that can be mailed.
    await page.click('nav >> text=奖品');
    await page.fill('input[name=short_name]', '星星杯');
    await page.fill('textarea[name=description]', '恭喜您！获得星星杯一个\n限量版，包邮');
    await page.selectOption('select[name=delivery]', '1');
    await page.fill('input[name=stock]', '1');
    await page.fill('input[name=probability]', '1');
    await page.fill('input[name=expires]', new Date(Date.now() + 30 * 86400_000).toISOString().slice(0, 16));
    await page.click('form.card button[type=submit]');
    assert.equal(await page.textContent('p.notice'), '已添加奖品 #2，从下一次抽奖起生效。');
    const record = await draw('device-D');
    assert.equal(record[2], '恭喜您！获得星星杯一个\n限量版，包邮');
    const listed = page.locator('table.prizes tbody tr').nth(1);
    assert.equal(await listed.locator('td.name').textContent(), '星星杯');
    assert.equal(await listed.locator('td.description').evaluate((td) => td.innerText), '恭喜您！获得星星杯一个\n限量版，包邮');
    const q = [`sendPrize.id=${record[0]}`, 'sendPrize.userIdentifying=device-D', 'sendPrize.receiver=李四',
      'sendPrize.receiverEmail=li@example.cn', 'sendPrize.contact=13700000000', 'r=0.5'].map(encodeURI).join('&');
    assert.equal(records(await (await fetch(`${base}/officialadmin/activity/sendPrize!saveReceiveInfo?&${q}`)).text()).length, 1);

    // The server's mail thread looks at the queue every few seconds.
    await page.click('nav >> text=邮件');
    const state = (id) => page.locator(`tr[data-mail="${id}"] td.state`).textContent();
    for (let i = 0; i < 100 && (await state(record[0])) === '等待发送'; ++i) {
      await page.waitForTimeout(200);
      await page.reload();
    }
    assert.match(await state(record[0]), /^已发送 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    for (const id of won) {
      assert.equal(await state(id), '已放弃');
      assert.equal(await page.locator(`tr[data-mail="${id}"] td`).nth(5).textContent(), '邮箱地址无法投递');
    }
    assert.equal(await page.locator(`tr[data-mail="${won[0]}"] td.email`).textContent(), hostile.email);
    await shot('mail');
    await page.click(`tr[data-mail="${record[0]}"] a`);
    const text = await page.textContent('pre.mail');
    assert.match(text, /^To: <li@example\.cn>$/m);
    assert.match(text, /^奖品：恭喜您！获得星星杯一个 限量版，包邮$/m);
    assert.match(text, /^收件人：李四$/m);
    assert.doesNotMatch(text, /收货地址/);
    await shot('mail-file');
  });

  await t.test('a user found by a claim\'s receiver, and their page for support', async () => {
    await page.click('nav >> text=用户');
    await page.fill('input[name=q]', plain.receiver);
    await page.click('form.filter button');
    assert.equal(new URL(page.url()).searchParams.get('q'), plain.receiver);
    assert.deepEqual(await page.locator('table.users tbody td.user').allTextContents(), ['device-B']);
    await shot('users');
    await page.click('table.users a');
    // The user's one draw today, which won, and the totals.
    assert.deepEqual(await page.locator('table.user-draws tbody td').allTextContents(), [dateIn(zone), '1', '1']);
    assert.deepEqual(await page.locator('table.user-draws tfoot th').allTextContents(), ['合计', '1', '1']);
    assert.equal(await page.textContent('main h2 >> nth=2'), '领奖（1）');
    assert.equal(await page.locator('table.user-claims td', { hasText: plain.receiver }).count(), 1);
    await shot('user');
  });

  await t.test('an operator added with a first password, and the form to change one\'s own', async () => {
    await page.click('nav >> text=运营人员');
    await page.fill('input[name=name]', '运营乙');
    await page.fill('input[name=password]', 'first password');
    await page.click('form.card button[type=submit]');
    assert.equal(await page.textContent('p.notice'), '已添加运营人员“运营乙”，首次登录时须修改密码。');
    assert.equal(await page.textContent('tr[data-operator="运营乙"] td.state'), '在用（首次登录须改密码）');
    await shot('operators');
    await page.click('header a.who');
    assert.equal(await page.textContent('main h1'), '修改密码');
    await shot('password');
    await page.click('nav >> text=操作记录');
    assert.deepEqual((await page.locator('table.audit tbody td:nth-child(3)').allTextContents()).slice(0, 2),
      ['operator.add', 'prize.add']);
    await shot('audit');
  });

  await t.test('every page fits a phone 390 px wide, with its icon', async () => {
    const icon = await fetch(`${base}/admin/favicon.svg`);
    assert.equal(icon.status, 200);
    assert.equal(icon.headers.get('content-type'), 'image/svg+xml');
    assert.match(await icon.text(), /^<svg /);
    await page.setViewportSize({ width: 390, height: 844 });
    const pages = [['overview', '/admin/'], ['content', '/admin/content'], ['content-edit', '/admin/content/edit?id=1'],
      ['prizes', '/admin/prizes'], ['prize-edit', '/admin/prizes/edit?id=1'], ['claims', '/admin/claims?state=all'],
      ['users', '/admin/users'], ['user', '/admin/users/view?user=device-B'], ['mail', '/admin/mail'],
      ['audit', '/admin/audit'], ['operators', '/admin/operators'], ['password', '/admin/password']];
    for (const [name, address] of pages) {
      await page.goto(`${base}${address}`);
      assert.equal(await page.getAttribute('link[rel=icon]', 'href'), '/admin/favicon.svg', name);
      const fit = await page.evaluate(() => ({
        width: document.documentElement.scrollWidth,
        // A menu entry or the title on more than one line is a header wrapping letter by letter.
        tallest: Math.max(...[...document.querySelectorAll('nav a, header strong, header a.who')]
          .map((e) => e.getBoundingClientRect().height)),
        // Table cells narrower than two characters, numbers and tick boxes aside.
        narrow: [...document.querySelectorAll('td:not(.n):not(.pick), th:not(.n)')]
          .filter((c) => c.textContent.trim() !== '' && c.getBoundingClientRect().width < 30).length,
      }));
      assert.ok(fit.width <= 390, `${name}: the page is ${fit.width} px wide`);
      assert.ok(fit.tallest < 40, `${name}: a header entry is ${fit.tallest} px high`);
      assert.equal(fit.narrow, 0, `${name}: cells narrower than two characters`);
      await shot(`${name}-phone`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  await t.test('after sign-out the claims page answers the sign-in page', async () => {
    await page.click('header button');
    assert.equal(new URL(page.url()).pathname, '/admin/login');
    const reply = await page.goto(`${base}/admin/claims`);
    assert.equal(reply.status(), 401);
    assert.equal(await page.locator('input[name=password]').count(), 1);
    assert.equal((await page.content()).includes('王小明'), false);
    await page.setViewportSize({ width: 390, height: 844 });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390);
    await shot('sign-in-phone');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  await t.test('no delivery detail reached the request log', async () => {
    const log = server.log.join('');
    assert.match(log, /sendPrize!saveReceiveInfo\?<masked> 200/);
    for (const d of [hostile, plain]) {
      for (const value of Object.values(d)) {
        assert.equal(log.includes(value), false, value);
        assert.equal(log.includes(encodeURIComponent(value)), false, value);
      }
    }
    assert.equal(log.includes(password), false);
  });
});
