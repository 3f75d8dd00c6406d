// The Chromium the browser tests drive: $CHROMIUM, else chromium (or
// chromium-browser) on PATH; scripts/deps.sh installs it.
'use strict';
const fs = require('fs');
const path = require('path');

module.exports = function findChromium() {
  if (process.env.CHROMIUM)
    return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (_) { /* not here */ }
    }
  throw new Error('no chromium on PATH (scripts/deps.sh installs it)');
};
