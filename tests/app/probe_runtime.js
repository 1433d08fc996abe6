// A recording stand-in for the agent runtime, for tests of the installed program. It appends
// its start (environment, arguments, folder) and every request it gets to the JSON-lines file
// named by QUORVIN_PROBE_RECORD, and its page tries every host command and reports the answers.
'use strict';
const fs = require('node:fs');
const http = require('node:http');

const record = process.env.QUORVIN_PROBE_RECORD;
const log = (entry) => fs.appendFileSync(record, JSON.stringify(entry) + '\n');
log({ event: 'start', pid: process.pid, cwd: process.cwd(), argv: process.argv, env: process.env });

const commands = ['get_desktop_agent_status', 'save_desktop_agent_settings', 'restart_desktop_runtime',
    'select_data_root', 'open_data_root'];
const page = `<!doctype html><title>Probe runtime</title><p>probe</p><script>
(async () => {
    const answers = {};
    for (const command of ${JSON.stringify(commands)}) {
        try {
            answers[command] = { ok: await window.quorvin.invoke(command, { settings: { provider: 'openrouter' } }) };
        } catch (error) {
            answers[command] = { error };
        }
    }
    await fetch('/report', { method: 'POST', body: JSON.stringify(answers) });
})();
</script>`;

http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
        log({ event: 'request', method: request.method, url: request.url, body });
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end(request.url === '/?desktop=1' ? page : 'ok');
    });
}).listen(Number(process.env.PORT), process.env.HOSTNAME);
