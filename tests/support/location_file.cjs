// A location file of the deep-zoom community (re, im, zoom, iterations and
// escape as "key = value" lines, # comments) as an object of its texts, the
// numbers kept as written for the page's exact decimals.
'use strict';
const fs = require('fs');

function readLocation(file) {
  const found = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const match = /^(\w+) = (\S+)$/.exec(line);
    if (match) found[match[1]] = match[2];
  }
  return found;
}

module.exports = { readLocation };
