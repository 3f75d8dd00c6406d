// The explorer page without a floor, in a real headless Chromium, on the
// community's e1000 location at the bound 4: from the whole square to past
// 1e-1000, by the viewer's API and by the wheel, the view, readout and
// address stay exact (parsed back, they show the same tiles); a reload of
// the address shows the same tiles; raising the iterations keeps the view
// and Back restores the old iterations and view; a tile that fails (422)
// shows its message; at 390 x 844 the panel covers at most a third of the
// screen and none of the viewer's buttons.
//
//   node explore_deep_in_browser.cjs MORAVEL_SERVE NPM_FOLDER LOCATION_FILE [SCREENSHOT_FOLDER]
//
// Exits 0 when every check passed, 1 with the reason otherwise; never skips.

'use strict';
const fs = require('fs');
const path = require('path');

const [serveBinary, npmFolder, locationFile, screenshotFolder] = process.argv.slice(2);
const npm = require('module').createRequire(path.join(path.resolve(npmFolder || '.'), 'package.json'));
const { chromium } = npm('playwright-core');
const findChromium = require('../support/find_chromium.cjs');
const { startServe, stopServe } = require('../support/serve_child.cjs');
const { readLocation } = require('../support/location_file.cjs');

function fail(message) {
  throw new Error(message);
}

// The exact decimal of a page's text, as a pair of BigInt and power of ten, to compare values.
function decimal(text) {
  const match = /^(-?)(\d*)\.?(\d*)(?:e([+-]?\d+))?$/i.exec(text);
  if (!match) fail(`not a decimal: ${text.slice(0, 80)}`);
  const digits = BigInt((match[2] + match[3]) || '0') * (match[1] ? -1n : 1n);
  return { digits, exponent: Number(match[4] || 0) - match[3].length };
}
// |a - b| <= 10^e, exactly.
function within(a, b, e) {
  const x = decimal(a), y = decimal(b);
  const low = Math.min(x.exponent, y.exponent, e);
  const scale = (d) => d.digits * 10n ** BigInt(d.exponent - low);
  const difference = scale(x) - scale(y);
  return (difference < 0n ? -difference : difference) <= 10n ** BigInt(e - low);
}

async function openPage(browser, url, viewport, problems, wait = true) {
  const page = await browser.newPage({ viewport, deviceScaleFactor: 1 });
  page.on('pageerror', (error) => problems.push(String(error) + (process.env.MORAVEL_DEBUG ? error.stack : '')));
  await page.goto(url);
  await page.waitForFunction(() => window.explorerReady === true, null, { timeout: 30000 });
  if (wait) await settled(page);
  return page;
}

// Every tile of the screen is drawn, at the level the screen needs, nothing is pending.
function settled(page, timeout = 400000) {
  return page.waitForFunction(() => {
    const world = window.viewer.world;
    const top = world.getItemAt(world.getItemCount() - 1);
    return top && top.getFullyLoaded() && !world.needsDraw() && document.body.dataset.pending === '0'
           && world.getItemCount() === 1;
  }, null, { timeout, polling: 100 });
}

async function screenshot(page, name) {
  const png = await page.screenshot();
  if (screenshotFolder) fs.writeFileSync(path.join(screenshotFolder, name), png);
  return png;
}

async function state(page) {
  return page.evaluate(() => ({ view: window.explorer.view(), tiles: window.explorer.tilesOnScreen(),
                                address: location.hash, level: window.explorer.levelOnScreen(),
                                readout: document.getElementById('centre').textContent + ' '
                                         + document.getElementById('zoom').textContent,
                                command: document.getElementById('command-screen').textContent,
                                arithmetic: document.getElementById('arithmetic').textContent,
                                depth: document.getElementById('depth').textContent }));
}

// The view, readout and address agree exactly, and the address shows the same tiles in a new page.
async function checkExact(browser, base, page, label, problems) {
  const s = await state(page);
  const q = new URLSearchParams(s.address.slice(1));
  const [re, im] = q.get('center').split(',');
  if (re !== s.view.re || im !== s.view.im || q.get('zoom') !== s.view.zoom)
    problems.push(`${label}: the address does not hold the view`);
  if (s.readout !== `--center ${s.view.re} ${s.view.im} --zoom ${s.view.zoom}`)
    problems.push(`${label}: the readout is not the view: ${s.readout.slice(0, 120)}`);
  if (!s.command.includes(`--center ${s.view.re} ${s.view.im} --zoom ${s.view.zoom} --escape 4 --size 1280x800`))
    problems.push(`${label}: the command does not render the view`);
  const again = await openPage(browser, `${base}/${s.address}`, { width: 1280, height: 800 }, problems);
  const t = await state(again);
  if (JSON.stringify(t.view) !== JSON.stringify(s.view))
    problems.push(`${label}: the address read back is another view`);
  if (JSON.stringify(t.tiles) !== JSON.stringify(s.tiles))
    problems.push(`${label}: the address read back shows other tiles (${t.tiles.length} against ${s.tiles.length})`);
  await again.close();
  return s;
}

async function checkDeepZoom(browser, base) {
  const problems = [];
  const where = readLocation(locationFile);
  const page = await openPage(browser, `${base}/#kind=mandelbrot2&iterations=32000&escape=4&paint=1,3,7`, { width: 1280, height: 800 },
                              problems);
  await page.evaluate(() => { document.getElementById('panel').open = false; });
  await screenshot(page, 'deep-level-0.png');
  // By the viewer's API: the location's centre at zooms of 1e3, 1e40, 1e300, 1e1000 and beyond.
  const seen = [];
  for (const zoom of ['1e3', '1e40', '1e300', '1e1000', '4e1003']) {
    await page.evaluate(({ re, im, zoom }) => window.explorer.showView(re, im, zoom), { re: where.re, im: where.im, zoom });
    await settled(page);
    const s = await state(page);
    if (!within(s.view.zoom, zoom, -20) || !within(s.view.re, where.re, -5000) || !within(s.view.im, where.im, -5000))
      problems.push(`zoom ${zoom}: the view is ${s.view.zoom} at ${s.view.re.slice(0, 30)}`);
    if (!/deep arithmetic/.test(s.arithmetic))
      problems.push(`zoom ${zoom}: the page does not say the deep arithmetic draws it: ${s.arithmetic}`);
    seen.push(`${zoom}: level ${s.level}, ${s.tiles.length} tiles`);
    await screenshot(page, `deep-${zoom}.png`);
  }
  await checkExact(browser, base, page, 'at 4e1003 by the API', problems);

  // By the wheel, from 1e1000 in: ten turns at the middle of the screen.
  await page.evaluate(({ re, im }) => window.explorer.showView(re, im, '1e1000'), where);
  await settled(page);
  const before = await state(page);
  await page.mouse.move(640, 400);
  for (let i = 0; i < 10; ++i) {
    await page.mouse.wheel(0, -100);
    await page.waitForTimeout(50);
  }
  await page.waitForFunction((zoom) => window.explorer.view().zoom !== zoom, before.view.zoom, { timeout: 20000 });
  await settled(page);
  const wheeled = await checkExact(browser, base, page, 'after the wheel', problems);
  if (!(wheeled.level > before.level))
    problems.push(`the wheel did not go deeper: level ${before.level} to ${wheeled.level}`);
  if (!within(wheeled.view.re, where.re, -995) || !within(wheeled.view.im, where.im, -995))
    problems.push('the wheel at the middle moved the centre');
  if (!/10\^100[0-9]\./.test(wheeled.depth))
    problems.push(`the depth is not told in powers of ten: ${wheeled.depth}`);
  await screenshot(page, 'deep-wheel.png');

  // A reload shows the same tiles.
  await page.reload();
  await page.waitForFunction(() => window.explorerReady === true, null, { timeout: 30000 });
  await settled(page);
  const reloaded = await state(page);
  if (JSON.stringify(reloaded.tiles) !== JSON.stringify(wheeled.tiles) || reloaded.address !== wheeled.address)
    problems.push('the reload shows other tiles');

  // More iterations keep the view; Back restores the old iterations and view.
  await page.evaluate(() => { document.getElementById('panel').open = true; });
  await page.fill('#iterations', '40000');
  await page.dispatchEvent('#iterations', 'change');
  await page.waitForFunction(() => /iterations=40000/.test(location.hash), null, { timeout: 10000 });
  await settled(page);
  const raised = await state(page);
  if (JSON.stringify(raised.view) !== JSON.stringify(wheeled.view))
    problems.push('raising the iterations moved the view');
  if (!raised.tiles.every((url) => url.includes('/40000/')) || !raised.tiles.length)
    problems.push('the screen does not show tiles of 40000 iterations');
  await screenshot(page, 'deep-40000.png');
  await page.goBack();
  await page.waitForFunction(() => /iterations=32000/.test(location.hash), null, { timeout: 10000 });
  await settled(page);
  const back = await state(page);
  if (JSON.stringify(back.view) !== JSON.stringify(wheeled.view) || JSON.stringify(back.tiles) !== JSON.stringify(wheeled.tiles))
    problems.push('Back does not restore the view and its tiles');
  if (await page.inputValue('#iterations') !== '32000')
    problems.push('Back does not restore the iterations field');
  await page.close();
  if (problems.length) fail('deep zoom: ' + problems.join('; '));
  console.log(`deep zoom: ${seen.join('; ')}; the wheel to level ${wheeled.level}, zoom ${wheeled.view.zoom}; `
              + 'exact through the address, the reload, the iterations and Back');
}

async function checkFailedTile(browser, base) {
  const problems = [];
  const page = await openPage(browser, `${base}/#kind=mandelbrot2&iterations=100&escape=4&paint=1e300,1,1`
                                       + '&center=-0.75,0.1&zoom=1e30', { width: 900, height: 700 }, problems, false);
  await page.waitForFunction(() => !document.getElementById('tile-problem').hidden, null, { timeout: 30000 });
  const text = await page.textContent('#tile-problem');
  // The server's own words for such a tile.
  const answer = await fetch(`${base}/v1/deep/4/mandelbrot2/100/0,0/1e300,1,1/0/0/0.png`);
  const words = (await answer.text()).trim();
  if (answer.status !== 422 || text !== `The arithmetic fails here: ${words}`)
    problems.push(`the message is '${text}', the server's ${answer.status} '${words}'`);
  await screenshot(page, 'deep-422.png');
  // The fields are checked before any tile is asked for.
  await page.fill('#escape', '0');
  await page.dispatchEvent('#escape', 'change');
  if (!/Escape bound/.test(await page.textContent('#problem')))
    problems.push('an escape bound of 0 is not refused in the page');
  await page.close();
  if (problems.length) fail('failed tile: ' + problems.join('; '));
  console.log(`failed tile: "${text}"`);
}

async function checkPhone(browser, base) {
  const problems = [];
  const page = await openPage(browser, `${base}/#kind=mandelbrot2&iterations=300&escape=4&paint=1,3,7`,
                              { width: 390, height: 844 }, problems);
  await screenshot(page, 'deep-phone.png');
  const found = await page.evaluate(() => {
    const panel = document.getElementById('panel').getBoundingClientRect();
    const v = window.viewer;
    const covered = [];
    for (const button of [v.zoomInButton, v.zoomOutButton, v.homeButton, v.fullPageButton]) {
      const box = button.element.getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (!button.element.contains(top)) covered.push(button.tooltip);
    }
    return { share: panel.width * panel.height / (innerWidth * innerHeight), covered,
             help: document.getElementById('help').textContent };
  });
  if (found.share > 1 / 3)
    problems.push(`the panel covers ${(found.share * 100).toFixed(1)} % of the screen`);
  if (found.covered.length)
    problems.push(`covered: ${found.covered.join(', ')}`);
  if (!/pinch/.test(found.help) || !/touch and hold/.test(found.help))
    problems.push('the help names no touch gestures');
  await page.close();
  if (problems.length) fail('phone: ' + problems.join('; '));
  console.log(`phone: the panel covers ${(found.share * 100).toFixed(1)} % of 390 x 844, no button`);
}

async function main() {
  if (!serveBinary || !npmFolder || !locationFile)
    fail('usage: node explore_deep_in_browser.cjs MORAVEL_SERVE NPM_FOLDER LOCATION_FILE [SCREENSHOT_FOLDER]');
  let browser = null;
  let server = null;
  try {
    let port;
    ({ server, port } = await startServe(serveBinary, ['--threads', '8', '--quiet']));
    const base = `http://127.0.0.1:${port}`;
    browser = await chromium.launch({
      executablePath: findChromium(),
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'],
    });
    await checkDeepZoom(browser, base);
    await checkFailedTile(browser, base);
    await checkPhone(browser, base);
  } finally {
    if (browser) await browser.close();
    if (server) stopServe(server);
  }
}

main().then(() => console.log('3 passed, 0 failed'), (error) => {
  console.error(String(error && error.stack || error));
  process.exit(1);
});
