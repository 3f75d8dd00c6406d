// The explorer page deep in a real headless Chromium, measured (not a test):
// a cold first full screen at 1280 x 800 on a public location at 1e1000 with
// its 32000 iterations and the bound 4 (a fresh server: no tile, no orbit),
// then the next screen after a zoom step of one level (twice as deep, the
// viewer's zoomBy at the centre) and after a step of the wheel (1.2 times).
// Each run starts a new server; the figures are the runs' times, the orbits
// computed, the tiles that found their orbit cached and the tiles drawn.
//
//   node bench/serve_deep.cjs MORAVEL_SERVE NPM_FOLDER LOCATION_FILE [RUNS]
//
// The server gets the processors this process may use (taskset -c 0-14 ...).
'use strict';
const os = require('os');
const path = require('path');

const [serveBinary, npmFolder, locationFile, runsText] = process.argv.slice(2);
const npm = require('module').createRequire(path.join(path.resolve(npmFolder), 'package.json'));
const { chromium } = npm('playwright-core');
const findChromium = require('../tests/support/find_chromium.cjs');
const { startServe, stopServe } = require('../tests/support/serve_child.cjs');
const { readLocation } = require('../tests/support/location_file.cjs');


function settled(page) {
  return page.waitForFunction(() => {
    const world = window.viewer && window.viewer.world;
    const top = world && world.getItemAt(world.getItemCount() - 1);
    return window.explorerReady && top && top.getFullyLoaded() && !world.needsDraw()
           && document.body.dataset.pending === '0' && world.getItemCount() === 1;
  }, null, { timeout: 300000, polling: 10 });
}

async function metrics(port) {
  const text = await (await fetch(`http://127.0.0.1:${port}/metrics`)).text();
  const value = (name) => Number((new RegExp(`\\n${name} (\\S+)`).exec(text) || [])[1]);
  return { orbits: value('moravel_orbit_computations_total'), orbitSeconds: value('moravel_orbit_seconds_sum'),
           tiles: value('moravel_tiles_rendered_total'), hits: value('moravel_orbit_cache_hits_total') };
}

// The step's whole time, and the time from the end of the viewer's animation to the full screen.
async function zoomStep(page, factor) {
  const start = Date.now();
  await page.evaluate((factor) => new Promise((resolve) => {
    window.viewer.addOnceHandler('animation-finish', resolve);
    window.viewer.viewport.zoomBy(factor);
  }), factor);
  const animated = Date.now();
  await settled(page);
  return { whole: (Date.now() - start) / 1000, after: (Date.now() - animated) / 1000 };
}
const stepText = (s) => `${s.whole.toFixed(2)} s (${s.after.toFixed(2)} s after the animation)`;

async function main() {
  const where = readLocation(locationFile);
  const runs = Number(runsText || 3);
  const browser = await chromium.launch({ executablePath: findChromium(), args: ['--disable-gpu', '--no-first-run'] });
  const lines = [];
  try {
    for (let run = 0; run < runs; ++run) {
      const { server, port, threads } = await startServe(serveBinary, ['--quiet']);
      try {
        const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
        const address = `http://127.0.0.1:${port}/#kind=mandelbrot2&iterations=32000&escape=4&paint=1,3,7`
                        + `&center=${where.re},${where.im}&zoom=1e1000`;
        let start = Date.now();
        await page.goto(address);
        await settled(page);
        const cold = (Date.now() - start) / 1000;
        const first = await metrics(port);
        const level = await page.evaluate(() => window.explorer.levelOnScreen());
        const tiles = await page.evaluate(() => window.explorer.tilesOnScreen().length);
        const step = await zoomStep(page, 2);
        const afterStep = await metrics(port);
        const wheel = await zoomStep(page, 1.2);
        const afterWheel = await metrics(port);
        lines.push(`run ${run + 1} (${threads} threads, ${os.loadavg()[0].toFixed(1)} load): cold screen ${cold.toFixed(2)} s `
                   + `(level ${level}, ${tiles} tiles, ${first.tiles} drawn, ${first.orbits} orbits in ${first.orbitSeconds.toFixed(2)} s, ${first.hits} orbit cache hits); `
                   + `zoom step x2 ${stepText(step)} (${afterStep.tiles - first.tiles} tiles, ${afterStep.orbits - first.orbits} orbits, ${afterStep.hits - first.hits} hits); `
                   + `wheel x1.2 ${stepText(wheel)} (${afterWheel.tiles - afterStep.tiles} tiles, ${afterWheel.orbits - afterStep.orbits} orbits, ${afterWheel.hits - afterStep.hits} hits)`);
        console.log(lines[lines.length - 1]);
        await page.close();
      } finally {
        stopServe(server);
      }
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(String(error && error.stack || error));
  process.exit(1);
});
