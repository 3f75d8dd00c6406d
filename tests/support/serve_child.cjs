// moravel-serve as the child of a browser test or a benchmark: started on a
// port the system picks, known by the line it writes once it listens, and
// killed on every way out of this process (a test that throws, Ctrl-C, a
// time-out's SIGTERM), so that no server outlives its test.
'use strict';
const { spawn } = require('child_process');

const running = new Set();
function stopEveryServer() {
  for (const server of running) stopServe(server);
}
process.on('exit', stopEveryServer);
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    stopEveryServer();
    process.exit(1);
  });

function stopServe(server) {
  if (server.exitCode === null && server.signalCode === null)
    server.kill('SIGKILL');
  running.delete(server);
}

// Resolves to { server, port, threads } once it serves; rejects with what it
// wrote if it ends before.
function startServe(binary, options) {
  const server = spawn(binary, ['--listen', '127.0.0.1:0', ...options], { stdio: ['ignore', 'ignore', 'pipe'] });
  running.add(server);
  return new Promise((resolve, reject) => {
    let text = '';
    server.stderr.on('data', (chunk) => {
      text += chunk;
      const match = /serving http:\/\/[^ ]*:(\d+)\/ with (\d+) threads/.exec(text);
      if (match) resolve({ server, port: Number(match[1]), threads: Number(match[2]) });
    });
    server.on('exit', () => {
      running.delete(server);
      reject(new Error('moravel-serve ended: ' + text));
    });
  });
}

module.exports = { startServe, stopServe };
