// Stands in the runtime's place for a benchmark run: it records when it started, when it began
// listening and when each request came (process.hrtime, which is CLOCK_MONOTONIC on Linux, the
// benchmark's own clock) to the JSON-lines file named by QUORVIN_BENCH_RECORD, and then runs
// the shipped runtime, copied beside it as shipped-server.js, unchanged.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const record = process.env.QUORVIN_BENCH_RECORD;
const log = (event, extra = {}) => {
  if (record) fs.appendFileSync(record, JSON.stringify({ event, ns: String(process.hrtime.bigint()), ...extra }) + '\n');
};
log('start', { pid: process.pid });

const createServer = http.createServer;
http.createServer = (...args) => {
  const server = createServer(...args);
  server.prependListener('listening', () => log('listening'));
  // The first connection is the shell's readiness probe, which connects and closes at once.
  server.prependListener('connection', () => log('connection'));
  server.prependListener('request', (request) => log('request', { url: request.url }));
  return server;
};

require(path.join(__dirname, 'shipped-server.js'));
