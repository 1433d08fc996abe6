// The least a Node.js runtime costs before it can answer: a trivial HTTP server on a free
// loopback port. Prints "listening NS" (process.hrtime, CLOCK_MONOTONIC) and ends.
'use strict';
const server = require('node:http').createServer((request, response) => response.end());
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${process.hrtime.bigint()}\n`);
  server.close();
});
