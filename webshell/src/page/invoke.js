// The page's end of the command bridge, injected into every frame's own world. It cannot reach
// the host by itself: it hands each call to the relay of the isolated world through a DOM event,
// and the relay adds the frame's real address, which page script cannot forge.
(() => {
    let nextId = 0;
    const pending = new Map();

    document.addEventListener('__webshell_reply', (event) => {
        let reply;
        try {
            reply = JSON.parse(event.detail);
        } catch {
            return;
        }
        const call = pending.get(reply.id);
        if (!call)
            return;
        pending.delete(reply.id);
        if (!reply.ok) {
            call.reject(reply.error);
            return;
        }
        try {
            call.resolve(JSON.parse(reply.value));
        } catch (error) {
            call.reject(String(error));
        }
    });

    function invoke(command, args) {
        return new Promise((resolve, reject) => {
            const id = ++nextId;
            pending.set(id, { resolve, reject });
            const request = JSON.stringify({ id, command: String(command), args: args ?? {} });
            document.dispatchEvent(new CustomEvent('__webshell_request', { detail: request }));
        });
    }

    Object.defineProperty(window, '__WEBSHELL_NAMESPACE__', {
        value: Object.freeze({ invoke }),
        enumerable: false,
        configurable: false,
        writable: false,
    });
})();
