"""Acting on the app as a person does: the pointer and the keyboard through WebDriver actions
(the browser's own input path, with focus, hover and key events as a user causes them), never
`element.click()` from a script. Used by the keyboard and accessibility modules."""
import json
import time

# WebDriver key codes.
TAB = "\ue004"
ENTER = "\ue007"
ESCAPE = "\ue00c"
ALT = "\ue00a"
SHIFT = "\ue008"
LEFT = "\ue012"


def find(app, script, timeout=20):
    """The element a script returns (waits until it returns one that is shown)."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        last = app.execute(f"const el = (() => {{ {script} }})(); return el && el.getClientRects().length ? el : null;")
        if isinstance(last, dict) and any(k.startswith("element-6066") for k in last):
            return last
        time.sleep(0.15)
    raise AssertionError(f"no shown element for {script!r}: {last}")


def button(app, name, scope="document"):
    """A shown button (or link) whose accessible label or text is `name`."""
    return find(app, f"""
        const scope = {scope};
        return [...(scope || document).querySelectorAll('button, a, [role="radio"], [role="tab"]')].find(b =>
            ((b.getAttribute('aria-label') || b.textContent).trim() === {json.dumps(name, ensure_ascii=False)}) && b.getClientRects().length) || null;""")


def _actions(app, sources):
    app._request("POST", f"/session/{app.session}/actions", {"actions": sources})
    app._request("DELETE", f"/session/{app.session}/actions")


def hover(app, element):
    """Rests the pointer on the element."""
    _actions(app, [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "duration": 0, "origin": element, "x": 0, "y": 0},
        {"type": "pause", "duration": 300},
    ]}])


def click(app, element):
    """Scrolls the element into view as a person would, rests the pointer on it (hover effects
    such as a widening sidebar or expanding toasts may move it), then presses the primary button
    at its centre."""
    app.execute("arguments[0].scrollIntoView({block: 'nearest'})", element)
    hover(app, element)
    press(app, element)


def press(app, element):
    """Presses the primary button at the element's centre."""
    _actions(app, [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "duration": 0, "origin": element, "x": 0, "y": 0},
        {"type": "pause", "duration": 100},
        {"type": "pointerDown", "button": 0},
        {"type": "pointerUp", "button": 0},
    ]}])


def keys(app, *sequence):
    """Presses and releases each key in turn."""
    acts = []
    for k in sequence:
        acts += [{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}]
    _actions(app, [{"type": "key", "id": "keyboard", "actions": acts}])


def chord(app, modifier, key):
    """Holds `modifier` while pressing `key` (Alt+Left)."""
    _actions(app, [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": modifier}, {"type": "keyDown", "value": key},
        {"type": "keyUp", "value": key}, {"type": "keyUp", "value": modifier},
    ]}])


def focused(app):
    """What has the keyboard focus: tag, accessible label or text, and the page it lies on."""
    return app.execute("""
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        return { tag: el.tagName.toLowerCase(), text: (el.getAttribute('aria-label') || el.textContent || '').trim(),
                 page: el.closest('[data-page]') ? el.closest('[data-page]').dataset.page : null,
                 taskId: el.dataset ? el.dataset.taskId || null : null };""")


def sign_in(app, sim, user):
    pair = sim.login_as(user)
    kind, answer = app.invoke("start_session", {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"],
                                                "expiresIn": pair["expiresIn"]})
    assert kind == "ok", answer
    app.wait_for("return [...document.querySelectorAll('nav button')].some(b => b.textContent.includes('Çıkış Yap'))", timeout=40)


def go(app, label):
    """Chooses a sidebar entry with the pointer and waits until its screen is the one shown."""
    entry = json.dumps(f"nav button[aria-label^={json.dumps(label, ensure_ascii=False)}]", ensure_ascii=False)
    # The sidebar widens under the pointer and re-draws its entries: aim again once it has settled.
    hover(app, find(app, f"return document.querySelector({entry})"))
    press(app, find(app, f"return document.querySelector({entry})"))
    app.wait_for(f"return document.querySelector({entry}).getAttribute('aria-current') === 'page'", timeout=20)
