// The bridge's relay, injected into an isolated world of every frame. Only this world can post to
// the host. SECURITY: the host decides from `location.href` as this world sees it, which page
// script can neither replace nor intercept; whatever the page puts in the request is data only.
(() => {
    const handler = window.webkit.messageHandlers.__WEBSHELL_HANDLER__;

    document.addEventListener('__webshell_request', async (event) => {
        let request;
        try {
            request = JSON.parse(event.detail);
        } catch {
            return;
        }
        const message = JSON.stringify({ command: request.command, args: request.args, url: location.href });
        let reply;
        try {
            reply = { id: request.id, ok: true, value: await handler.postMessage(message) };
        } catch (error) {
            reply = { id: request.id, ok: false, error: String(error && error.message !== undefined ? error.message : error) };
        }
        document.dispatchEvent(new CustomEvent('__webshell_reply', { detail: JSON.stringify(reply) }));
    });
})();
