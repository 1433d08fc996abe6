'use strict';
// The agent runtime shipped with the desktop shell: a small server, with no packages beyond
// Node.js itself, that shows the workspace the shell handed over. The shell starts it with the
// port, the provider and the data root in its environment and kills it when the window goes.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const env = process.env;
const codex = env.LLM_PROVIDER === 'codex';

// Only whether a key came is kept; the key itself is never shown, stored or sent anywhere.
const facts = Object.freeze({
  provider: env.LLM_PROVIDER || '',
  model: (codex ? env.CODEX_MODEL : env.OPENROUTER_DEFAULT_MODEL) || '',
  codexCliPath: env.CODEX_CLI_PATH || '',
  dataRoot: env.QUORVIN_DESKTOP_DATA_ROOT || '',
  openrouterKeyProvided: Boolean(env.OPENROUTER_API_KEY),
});

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function row(label, value) {
  const shown = value === '' ? '<span class="none">not set</span>' : `<code>${escapeHtml(value)}</code>`;
  return `<dt>${escapeHtml(label)}</dt><dd>${shown}</dd>`;
}

function page() {
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>Quorvin Workspace</title>
    <style>
      :root {
        color-scheme: dark;
        --canvas: #0d1114;
        --surface: #141a1f;
        --border: #2a343c;
        --text: #edf5f8;
        --muted: #9eacb5;
        --signal: #69d4b2;
      }
      * { box-sizing: border-box; }
      body {
        margin: 0;
        min-height: 100vh;
        display: grid;
        place-items: center;
        background: var(--canvas);
        color: var(--text);
        font-family: ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif;
      }
      main {
        width: min(720px, calc(100vw - 40px));
        border: 1px solid var(--border);
        background: var(--surface);
        padding: 28px;
      }
      h1 { margin: 0; font-size: 28px; font-weight: 650; letter-spacing: 0; }
      p, dt { color: var(--muted); font-size: 14px; line-height: 1.6; }
      p { margin: 14px 0 0; }
      dl { display: grid; grid-template-columns: max-content 1fr; gap: 8px 18px; margin: 22px 0 0; }
      dd { margin: 0; font-size: 14px; line-height: 1.6; overflow-wrap: anywhere; }
      code { color: var(--signal); font-family: ui-monospace, SFMono-Regular, Menlo, monospace; }
      .none { color: var(--muted); }
    </style>
  </head>
  <body>
    <main>
      <h1>Quorvin Workspace</h1>
      <p>The local agent runtime is running with these settings from Quorvin Desktop.</p>
      <dl id="environment">
        ${row('Provider', facts.provider)}
        ${row('Model', facts.model)}
        ${row('Codex CLI', facts.codexCliPath)}
        ${row('Data root', facts.dataRoot)}
        ${row('OpenRouter key', facts.openrouterKeyProvided ? 'yes' : 'no')}
      </dl>
    </main>
  </body>
</html>
`;
}

// Everything the runtime writes stays inside the data root; without one it writes nothing.
function recordStart(port) {
  if (facts.dataRoot === '') return;
  try {
    fs.mkdirSync(facts.dataRoot, { recursive: true });
    const record = { startedAt: new Date().toISOString(), pid: process.pid, port };
    fs.writeFileSync(path.join(facts.dataRoot, 'runtime.json'), JSON.stringify(record) + '\n');
  } catch (error) {
    console.error(`could not record the start in the data root: ${error.message}`);
  }
}

function send(response, status, type, body) {
  response.writeHead(status, {
    'content-type': `${type}; charset=utf-8`,
    'cache-control': 'no-store',
    'x-content-type-options': 'nosniff',
  });
  response.end(body);
}

const server = http.createServer((request, response) => {
  const { pathname } = new URL(request.url, 'http://localhost');
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    send(response, 405, 'text/plain', 'Method not allowed\n');
  } else if (pathname === '/') {
    send(response, 200, 'text/html', page());
  } else if (pathname === '/api/desktop-environment') {
    send(response, 200, 'application/json', JSON.stringify(facts) + '\n');
  } else {
    send(response, 404, 'text/plain', 'Not found\n');
  }
});

const port = Number.parseInt(env.PORT || '3000', 10);
server.listen(port, env.HOSTNAME || '127.0.0.1', () => recordStart(server.address().port));
