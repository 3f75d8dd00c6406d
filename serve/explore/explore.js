// The explorer page: OpenSeadragon over moravel-serve's tiles, the controls
// of the picture, its whole state in the address, and the region on the
// screen as moravel-render's --view with the commands that render it.
'use strict';

(async function explore() {
  const settings = await (await fetch('/v1/settings.json')).json();
  const side = settings.tileSize * 2 ** settings.deepestLevel;  // pixels a side at the deepest level
  const windowC = ['0.104945', '0.788569'];                      // the window's Julia constant
  const $ = (id) => document.getElementById(id);

  // --- the state, in the address --------------------------------------------------
  // ?kind=julia&c=RE,IM&iterations=N&paint=R,G,B&view=RE_MIN,RE_MAX,IM_MIN,IM_MAX
  function readState(search) {
    const q = new URLSearchParams(search);
    const list = (name, count) => {
      const parts = (q.get(name) || '').split(',');
      return parts.length === count && parts.every((p) => p !== '' && Number.isFinite(Number(p))) ? parts : null;
    };
    const kind = ['julia', 'mandelbrot2', 'mandelbrot3'].includes(q.get('kind')) ? q.get('kind') : 'mandelbrot2';
    const iterations = /^\d+$/.test(q.get('iterations') || '') ? q.get('iterations') : '1000';
    const view = list('view', 4);
    return {
      kind,
      c: list('c', 2) || windowC,
      iterations,
      paint: list('paint', 3),
      view: view ? view.map(Number) : null,
    };
  }
  const isMandelbrot = (kind) => kind !== 'julia';

  function addressOf(state) {
    const q = new URLSearchParams();
    q.set('kind', state.kind);
    if (!isMandelbrot(state.kind))
      q.set('c', state.c.join(','));
    q.set('iterations', state.iterations);
    if (state.paint)
      q.set('paint', state.paint.join(','));
    if (state.view)
      q.set('view', state.view.map((v) => String(v)).join(','));
    return '?' + q.toString().replace(/%2C/g, ',');
  }

  let state = readState(location.search);

  // --- the tiles, below a root ------------------------------------------------------
  // The viewer's numbers are JavaScript doubles, which cannot place the pixels
  // of 2^54 a side; so it is shown one square of the plane at a time, the
  // root: a tile (level, x, y) with at most kRootLevels levels below it. When
  // the view sits inside a deeper tile, that tile becomes the root (and a
  // shallower one when the view outgrows it); the tiles are the same ones.
  const kRootLevels = 20;
  let root = { level: 0, x: 0, y: 0 };
  const real = (text) => String(Number(text));
  function tileSource(s, r) {
    const c = isMandelbrot(s.kind) ? '0,0' : s.c.map(real).join(',');
    const paint = s.paint ? s.paint.map(real).join(',') : 'grey';
    const prefix = `/v1/${s.kind}/${Number(s.iterations)}/${c}/${paint}/`;
    const levels = Math.min(kRootLevels, settings.deepestLevel - r.level);
    return {
      width: settings.tileSize * 2 ** levels, height: settings.tileSize * 2 ** levels,
      tileSize: settings.tileSize, tileOverlap: 0, minLevel: 0, maxLevel: levels,
      getTileUrl: (level, x, y) => `${prefix}${r.level + level}/${r.x * 2 ** level + x}/${r.y * 2 ** level + y}.png`,
    };
  }

  const viewer = window.viewer = OpenSeadragon({
    id: 'viewer',
    prefixUrl: '/openseadragon/images/',
    tileSources: tileSource(state, root),
    // Each tile pixel stays a sharp square when zoomed in past one to one.
    drawer: 'canvas',
    imageSmoothingEnabled: false,
    maxZoomPixelRatio: 8,
    minZoomImageRatio: 0.5,
    visibilityRatio: 0.2,
    showNavigator: false,
    showRotationControl: false,
    preserveImageSizeOnResize: true,
  });

  // --- plane and viewport ----------------------------------------------------------
  // The root is the square reMin .. reMin + side, imMax - side .. imMax of the
  // plane, and the viewer's 0 .. 1 in both directions.
  function rootSquare(r) {
    const side = 4 / 2 ** r.level;
    return { reMin: -2 + r.x * side, imMax: 2 - r.y * side, side };
  }
  const toPlane = (point) => {
    const square = rootSquare(root);
    return [square.reMin + square.side * point.x, square.imMax - square.side * point.y];
  };
  function viewOnScreen() {
    const b = viewer.viewport.getBounds(true);
    const [reMin, imMax] = toPlane(b.getTopLeft());
    const [reMax, imMin] = toPlane(b.getBottomRight());
    return [reMin, reMax, imMin, imMax];
  }
  // The deepest tile that holds the whole view, two levels up for room to
  // move, and no deeper than leaves kRootLevels to the deepest level.
  function rootFor(view) {
    for (let level = settings.deepestLevel; level > 0; --level) {
      const side = 4 / 2 ** level;
      const x = Math.floor((view[0] + 2) / side);
      const y = Math.floor((2 - view[3]) / side);
      if (x >= 0 && y >= 0 && x < 2 ** level && y < 2 ** level && view[1] <= -2 + (x + 1) * side
          && view[2] >= 2 - (y + 1) * side) {
        const rootLevel = Math.max(0, Math.min(level - 2, settings.deepestLevel - kRootLevels));
        const up = 2 ** (level - rootLevel);
        return { level: rootLevel, x: Math.floor(x / up), y: Math.floor(y / up) };
      }
    }
    return { level: 0, x: 0, y: 0 };
  }
  function fitView(view) {
    const square = rootSquare(root);
    viewer.viewport.fitBounds(new OpenSeadragon.Rect((view[0] - square.reMin) / square.side,
                                                     (square.imMax - view[3]) / square.side,
                                                     (view[1] - view[0]) / square.side,
                                                     (view[3] - view[2]) / square.side), true);
  }
  // Shows the view of the plane, below the root it needs; then done().
  function showView(view, done = () => {}) {
    const wanted = rootFor(view);
    if (wanted.level === root.level && wanted.x === root.x && wanted.y === root.y) {
      fitView(view);
      return done();
    }
    root = wanted;
    viewer.addTiledImage({ tileSource: tileSource(state, root), index: 0, replace: true,
                           success: () => { fitView(view); done(); } });
  }
  // Digits enough to tell the pixels apart, and no more.
  function planeText(value, pixel) {
    const digits = Math.min(100, Math.max(1, Math.ceil(-Math.log10(pixel)) + 2));
    return String(Number(value.toFixed(digits)));
  }

  // --- the readout -----------------------------------------------------------------
  function screenSize() {
    return [viewer.container.clientWidth, viewer.container.clientHeight];
  }
  function command(view, size, file) {
    const words = ['moravel-render', '--kind', state.kind, '--view', ...view];
    if (!isMandelbrot(state.kind))
      words.push('--c', ...state.c.map(real));
    words.push('--iterations', String(Number(state.iterations)));
    if (state.paint)
      words.push('--paint', ...state.paint.map(real));
    words.push('--size', `${size[0]}x${size[1]}`, '-o', file);
    return words.join(' ');
  }
  function updateReadout() {
    const view = viewOnScreen();
    const size = screenSize();
    const pixel = (view[1] - view[0]) / Math.max(size[0], 1);
    const text = view.map((v) => planeText(v, pixel));
    $('view').textContent = '--view ' + text.join(' ');
    $('command-screen').textContent = command(text, size, 'view.png');
    const poster = [20000, Math.max(1, Math.round(20000 * size[1] / Math.max(size[0], 1)))];
    $('command-poster').textContent = command(text, poster, 'poster.tif');
  }
  function rememberView() {
    state.view = viewOnScreen();
    history.replaceState(null, '', addressOf(state));
    updateReadout();
    const wanted = rootFor(state.view);
    if (wanted.level !== root.level || wanted.x !== root.x || wanted.y !== root.y)
      showView(state.view);
  }

  // --- the controls ----------------------------------------------------------------
  function showControls() {
    $('kind').value = state.kind;
    $('re-c').value = state.c[0];
    $('im-c').value = state.c[1];
    $('constant').hidden = isMandelbrot(state.kind);
    $('julia-link').hidden = !isMandelbrot(state.kind);
    $('iterations').value = state.iterations;
    $('painted').checked = !!state.paint;
    const paint = state.paint || ['1', '1', '10'];
    ['red', 'green', 'blue'].forEach((id, i) => {
      $(id).value = paint[i];
      $(id).disabled = !state.paint;
    });
  }
  function readControls() {
    const trimmed = (id) => $(id).value.trim();
    const finite = (text) => text !== '' && Number.isFinite(Number(text));
    const iterations = trimmed('iterations').replace(/^\+/, '');
    if (!/^\d+$/.test(iterations) || Number(iterations) < 1 || Number(iterations) > settings.maxIterations)
      return { problem: `Iterations: a whole number from 1 to ${settings.maxIterations}.` };
    const c = [trimmed('re-c'), trimmed('im-c')];
    if (!c.every(finite))
      return { problem: 'c: two numbers, such as 0.104945 and 0.788569.' };
    const paint = ['red', 'green', 'blue'].map(trimmed);
    if ($('painted').checked && !paint.every(finite))
      return { problem: 'Paint: three numbers, the factors of red, green and blue.' };
    return {
      state: { kind: $('kind').value, c, iterations: String(Number(iterations)),
               paint: $('painted').checked ? paint : null, view: viewOnScreen() },
    };
  }
  function applyControls() {
    const read = readControls();
    $('problem').hidden = !read.problem;
    $('problem').textContent = read.problem || '';
    if (read.problem) {
      return;
    }
    state = read.state;
    showControls();
    viewer.addTiledImage({ tileSource: tileSource(state, root), index: 0, replace: true,
                           success: rememberView });
  }
  $('controls').addEventListener('change', applyControls);
  $('controls').addEventListener('submit', (event) => {
    event.preventDefault();
    applyControls();
  });

  // --- from a Mandelbrot set to its Julia set ---------------------------------------
  let pointer = null;
  function openJulia(point) {
    const size = screenSize();
    const view = viewOnScreen();
    const pixel = (view[1] - view[0]) / Math.max(size[0], 1);
    const julia = { kind: 'julia', c: point.map((v) => planeText(v, pixel)), iterations: state.iterations,
                    paint: state.paint, view: null };
    location.assign(addressOf(julia));
  }
  // Where a point of the plane is on the screen, in the viewer's pixels.
  function planeToScreen(re, im) {
    const square = rootSquare(root);
    return viewer.viewport.pixelFromPoint(new OpenSeadragon.Point((re - square.reMin) / square.side,
                                                                  (square.imMax - im) / square.side), true);
  }
  window.explorer = { openJulia, viewOnScreen, showView, planeToScreen, root: () => root };
  new OpenSeadragon.MouseTracker({
    element: viewer.canvas,
    moveHandler: (event) => {
      pointer = toPlane(viewer.viewport.pointFromPixel(event.position, true));
      const view = viewOnScreen();
      const pixel = (view[1] - view[0]) / Math.max(screenSize()[0], 1);
      $('pointer').textContent = `Pointer: c = ${planeText(pointer[0], pixel)} ${planeText(pointer[1], pixel)}`;
    },
  });
  viewer.canvas.addEventListener('contextmenu', (event) => {
    if (!isMandelbrot(state.kind))
      return;
    event.preventDefault();
    const box = viewer.canvas.getBoundingClientRect();
    const at = new OpenSeadragon.Point(event.clientX - box.left, event.clientY - box.top);
    openJulia(toPlane(viewer.viewport.pointFromPixel(at, true)));
  });
  document.addEventListener('keydown', (event) => {
    if ((event.key === 'j' || event.key === 'J') && pointer && isMandelbrot(state.kind)
        && !(event.target instanceof HTMLInputElement))
      openJulia(pointer);
  });
  $('julia-at-centre').addEventListener('click', () => {
    const view = viewOnScreen();
    openJulia([(view[0] + view[1]) / 2, (view[2] + view[3]) / 2]);
  });

  // --- start -----------------------------------------------------------------------
  showControls();
  viewer.addOnceHandler('open', () => showView(state.view || [-2, 2, -2, 2], () => {
    if (!state.view)
      viewer.viewport.goHome(true);
    updateReadout();
    viewer.addHandler('viewport-change', updateReadout);
    viewer.addHandler('animation-finish', rememberView);
    viewer.addHandler('resize', updateReadout);
    window.explorerReady = true;
  }));
})();
