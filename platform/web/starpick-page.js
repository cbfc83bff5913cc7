// The page's script side of the web device, run before the app's module code
// (it shares its scope: FS, IDBFS, HEAPU8 and the exported functions). It lays
// the page out, mounts the browser's database as storage, runs the fetches,
// forwards motion, visibility and text input to the app, and offers the
// automation interface window.starpick. Its C++ counterpart is web_page.cpp.
//
// The page's styles are set here through the CSSOM, so the page needs no inline
// styles or scripts.
(function () {
  'use strict';

  var standardGravity = 9.80665;
  var canvas = document.getElementById('canvas');
  var textInput = document.getElementById('text-input');

  // ----- the layout: the canvas fills the viewport, the input floats over it.
  function styleAll() {
    var html = document.documentElement.style;
    var body = document.body.style;
    html.height = body.height = '100%';
    body.margin = '0';
    body.overflow = 'hidden';
    body.background = '#000';
    body.touchAction = 'none';
    var c = canvas.style;
    c.position = 'fixed';
    c.left = c.top = '0';
    c.width = '100vw';
    c.height = '100vh';
    c.display = 'block';
    c.touchAction = 'none';
    c.outline = 'none';
    var t = textInput.style;
    t.position = 'fixed';
    t.display = 'none';
    t.boxSizing = 'border-box';
    t.margin = t.padding = '0';
    t.border = 'none';
    t.outline = 'none';
    t.background = 'transparent';
    // The app draws the field's text, caret and composition; the input is
    // there, unseen, for the keyboard and the input method.
    t.opacity = '0';
    t.fontSize = '16px'; // 16 px or more: phones do not zoom into the field
  }
  styleAll();
  // A long press is a touch for the app, not the browser's menu.
  canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });

  function viewport() {
    var ratio = window.devicePixelRatio || 1;
    return {
      width: Math.round(window.innerWidth * ratio),
      height: Math.round(window.innerHeight * ratio)
    };
  }

  // ----- automation: window.starpick
  var readyResolve;
  var commands = new Map();
  var nextCommand = 1;
  var starpick = {
    ready: new Promise(function (resolve) { readyResolve = resolve; }),
    events: [],
    // Runs one script line; resolves to the text the desktop prints for it.
    // Commands given before the first frame wait for it.
    command: function (line) {
      return starpick.ready.then(function () {
        return new Promise(function (resolve, reject) {
          var id = nextCommand++;
          commands.set(id, { resolve: resolve, reject: reject });
          callWithString(function (p) { Module._sp_web_command(id, p); }, String(line));
        });
      });
    },
    // What the page measured: the first frame's time (ms since navigation)
    // and the last drawn frames' step times (ms each).
    timing: { firstFrame: 0, frames: [] },
    // The app's memory: the WebAssembly heap's size in bytes.
    memory: function () {
      return { wasmHeapBytes: typeof HEAPU8 !== 'undefined' ? HEAPU8.length : 0 };
    }
  };
  window.starpick = starpick;

  function cString(text) {
    var size = lengthBytesUTF8(text) + 1;
    var p = Module._malloc(size);
    stringToUTF8(text, p, size);
    return p;
  }

  function callWithString(call, text) {
    var p = cString(text);
    try {
      call(p);
    } finally {
      Module._free(p);
    }
  }

  // ----- fetches, for WebHttpClient
  var fetches = new Map();

  function startFetch(id, url, headersMs, totalMs, stallMs) {
    var controller = new AbortController();
    var state = { controller: controller, timers: [], stall: 0, done: false };
    fetches.set(id, state);

    function stop() {
      state.done = true;
      state.timers.forEach(clearTimeout);
      clearTimeout(state.stall);
      fetches.delete(id);
    }
    function fail(why) {
      if (state.done) return;
      stop();
      controller.abort();
      callWithString(function (p) { Module._sp_web_http_end(id, p); }, why);
    }
    function armStall() {
      if (!stallMs) return;
      clearTimeout(state.stall);
      state.stall = setTimeout(function () {
        fail('no data for ' + stallMs / 1000 + ' s');
      }, stallMs);
    }
    var headersTimer = headersMs ? setTimeout(function () {
      fail('no reply within ' + headersMs / 1000 + ' s');
    }, headersMs) : 0;
    if (totalMs) {
      state.timers.push(setTimeout(function () {
        fail('timed out after ' + totalMs / 1000 + ' s');
      }, totalMs));
    }
    state.timers.push(headersTimer);

    fetch(url, { signal: controller.signal, credentials: 'same-origin', cache: 'no-store' })
      .then(function (response) {
        if (state.done) return;
        clearTimeout(headersTimer);
        // A compressed reply's length is that of its encoded bytes, not the body's.
        var length = response.headers.get('Content-Length');
        var declared = length !== null && !response.headers.get('Content-Encoding') ? Number(length) : -1;
        if (!Module._sp_web_http_head(id, response.status, declared)) {
          stop();
          controller.abort();
          return;
        }
        armStall();
        var reader = response.body.getReader();
        function pump() {
          return reader.read().then(function (piece) {
            if (state.done) return;
            if (piece.done) {
              stop();
              Module._sp_web_http_end(id, 0);
              return;
            }
            var bytes = piece.value;
            var p = Module._malloc(bytes.length || 1);
            HEAPU8.set(bytes, p);
            var more;
            try {
              more = Module._sp_web_http_piece(id, p, bytes.length, performance.now());
            } finally {
              Module._free(p);
            }
            if (!more) {
              stop();
              controller.abort();
              return;
            }
            armStall();
            return pump();
          });
        }
        return pump();
      })
      .catch(function (error) {
        fail('network error' + (error && error.message ? ': ' + error.message : ''));
      });
  }

  function abortFetch(id) {
    var state = fetches.get(id);
    if (!state) return;
    state.done = true;
    state.timers.forEach(clearTimeout);
    clearTimeout(state.stall);
    fetches.delete(id);
    state.controller.abort();
  }

  // ----- storage: the browser's database under /data
  var syncing = false;
  var syncAgain = false;

  function flush() {
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, function (error) {
      syncing = false;
      if (error) {
        console.error('storage: the browser did not store the files', error);
        callWithString(function (p) { Module._sp_web_storage_result(p); },
          'the browser did not store the files' + (error.message ? ' (' + error.message + ')' : ''));
      } else {
        Module._sp_web_storage_result(0);
      }
      if (syncAgain) {
        syncAgain = false;
        flush();
      }
    });
  }

  function mountStorage() {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('starpick-storage');
    FS.syncfs(true, function (error) {
      if (error) console.error('storage: the stored files could not be read', error);
      removeRunDependency('starpick-storage');
    });
  }

  // ----- motion
  function hasMotionSensor() {
    var asked = new URLSearchParams(location.search).get('accelerometer');
    if (asked === '0') return false;
    if (asked === '1') return true;
    // Desktop browsers know the event but have no sensor: a phone has a touch screen.
    return 'DeviceMotionEvent' in window && (navigator.maxTouchPoints > 0 || 'ontouchstart' in window);
  }

  window.addEventListener('devicemotion', function (event) {
    var a = event.accelerationIncludingGravity;
    if (!a || a.x === null || a.y === null || a.z === null || !Module.calledRun) return;
    // The browser reports the reaction to gravity in m/s² (lying face up: z = +9.8);
    // the app's samples are in g with the resting phone at z = -1.
    Module._sp_web_motion(-a.x / standardGravity, -a.y / standardGravity, -a.z / standardGravity);
  });

  // ----- the first touch: sound and (where the browser asks) motion permission
  var firstTouchDone = false;
  function onFirstTouch() {
    var audio = Module.SDL2 && Module.SDL2.audioContext;
    if (audio && audio.state === 'suspended') audio.resume();
    if (firstTouchDone) return;
    firstTouchDone = true;
    if (typeof DeviceMotionEvent !== 'undefined' && typeof DeviceMotionEvent.requestPermission === 'function') {
      DeviceMotionEvent.requestPermission().catch(function () {});
    }
  }
  ['touchend', 'mouseup', 'keydown'].forEach(function (type) {
    window.addEventListener(type, onFirstTouch, true);
  });

  // ----- visibility
  function tellVisibility(visible) {
    if (Module.calledRun) Module._sp_web_visibility(visible ? 1 : 0);
  }
  document.addEventListener('visibilitychange', function () {
    tellVisibility(document.visibilityState === 'visible');
    if (document.visibilityState === 'hidden') flush();
  });
  window.addEventListener('pagehide', function () {
    tellVisibility(false);
    flush();
  });
  window.addEventListener('pageshow', function () {
    if (document.visibilityState === 'visible') tellVisibility(true);
  });

  // ----- text input: the overlaid input takes the keyboard and input methods
  var composing = false;

  var placed = null; // the last place asked, kept for resizes

  // Lays the input over the field's rectangle (device pixels), or hides it
  // (w = 0). `next`: the keyboard's action key hands on to the form's next
  // field ("next"), else it ends the typing ("done"). `fresh`: a newly
  // focused field, whose input starts empty; a field that only moved keeps
  // what an input method is composing.
  function placeTextInput(x, y, w, h, deviceWidth, deviceHeight, next, fresh) {
    if (!(w > 0)) {
      placed = null;
      textInput.style.display = 'none';
      if (document.activeElement === textInput) textInput.blur();
      return;
    }
    placed = [x, y, w, h, deviceWidth, deviceHeight, next];
    textInput.enterKeyHint = next ? 'next' : 'done';
    // The stage is scaled into the canvas with its aspect kept, centred.
    var box = canvas.getBoundingClientRect();
    var scale = Math.min(box.width / deviceWidth, box.height / deviceHeight);
    var left = box.left + (box.width - deviceWidth * scale) / 2;
    var top = box.top + (box.height - deviceHeight * scale) / 2;
    var t = textInput.style;
    t.left = left + x * scale + 'px';
    t.top = top + y * scale + 'px';
    t.width = Math.max(1, w * scale) + 'px';
    t.height = Math.max(1, h * scale) + 'px';
    t.display = 'block';
    if (fresh && !composing) textInput.value = '';
    if (document.activeElement !== textInput) textInput.focus({ preventScroll: true });
  }
  window.addEventListener('resize', function () {
    if (placed) placeTextInput.apply(null, placed.concat([false]));
  });

  // ----- the on-screen keyboard: the visual viewport shrinks (or the page
  // moves up) while it shows. The app hears the canvas's box and the visible
  // part of the page and works out which of its rows are covered.
  function tellViewport() {
    var visible = window.visualViewport;
    if (!visible || !Module.calledRun) return;
    var box = canvas.getBoundingClientRect();
    Module._sp_web_viewport(box.top, box.width, box.height, visible.offsetTop, visible.height);
  }
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', tellViewport);
    window.visualViewport.addEventListener('scroll', tellViewport);
  }
  window.addEventListener('resize', tellViewport);

  function sendText(text) {
    if (text) callWithString(function (p) { Module._sp_web_text(p); }, text);
  }
  function sendEditing(text) {
    callWithString(function (p) { Module._sp_web_editing(p); }, text || '');
  }

  textInput.addEventListener('beforeinput', function (event) {
    switch (event.inputType) {
      case 'insertText':
      case 'insertReplacementText':
        event.preventDefault();
        sendText(event.data || (event.dataTransfer && event.dataTransfer.getData('text/plain')) || '');
        break;
      case 'insertFromPaste':
      case 'insertFromDrop':
        event.preventDefault();
        sendText(event.dataTransfer ? event.dataTransfer.getData('text/plain') : event.data || '');
        break;
      case 'deleteContentBackward':
        if (!composing) {
          event.preventDefault();
          Module._sp_web_backspace();
        }
        break;
      case 'insertCompositionText':
        break; // the composition's own events tell the app
      default:
        if (!composing) event.preventDefault();
    }
  });
  textInput.addEventListener('compositionstart', function () {
    composing = true;
  });
  textInput.addEventListener('compositionupdate', function (event) {
    sendEditing(event.data);
  });
  textInput.addEventListener('compositionend', function (event) {
    composing = false;
    sendEditing('');
    sendText(event.data);
    textInput.value = '';
  });
  textInput.addEventListener('input', function () {
    if (!composing) textInput.value = '';
  });
  textInput.addEventListener('keydown', function (event) {
    // A physical keyboard's Backspace on an empty input gives no beforeinput.
    if (event.key === 'Backspace' && !composing && textInput.value === '') {
      event.preventDefault();
      Module._sp_web_backspace();
    }
    // The on-screen keyboard's "next"/"done" key (Enter, or a physical Tab):
    // the app moves its focus to the form's next field or ends the typing,
    // and the input follows. An input method's Enter commits its composition.
    var action = event.key === 'Enter' || (event.key === 'Tab' && !event.shiftKey);
    if (action && !composing && !event.isComposing && event.keyCode !== 229) {
      event.preventDefault();
      Module._sp_web_enter();
    }
  });

  // iOS opens the keyboard only for a focus() made inside a touch's own
  // event: where a tap ends on one of the app's text fields, the app lays
  // the input over that field and focuses it now, before its next frame
  // gives the field the focus. A touch on the input itself (the focused
  // field) reaches it directly. A drag (the form's body scrolled) is no tap:
  // the field under its end need not be the one its press focuses.
  var tapSlop = 10; // CSS pixels a tap may move
  var touchStart = null;
  canvas.addEventListener('touchstart', function (event) {
    var touch = event.changedTouches && event.changedTouches[0];
    touchStart = touch ? { x: touch.clientX, y: touch.clientY } : null;
  }, true);
  canvas.addEventListener('touchend', function (event) {
    var touch = event.changedTouches && event.changedTouches[0];
    var start = touchStart;
    touchStart = null;
    if (!touch || !start || !Module.calledRun) return;
    if (Math.abs(touch.clientX - start.x) > tapSlop || Math.abs(touch.clientY - start.y) > tapSlop) return;
    var box = canvas.getBoundingClientRect();
    Module._sp_web_touch_field(touch.clientX - box.left, touch.clientY - box.top);
  }, true);

  // ----- what the C++ side calls (web_page.cpp)
  Module.starpickPage = {
    viewport: viewport,
    hasMotionSensor: hasMotionSensor,
    cString: cString,
    fetch: startFetch,
    abort: abortFetch,
    flush: flush,
    vibrate: function (ms) {
      if (navigator.vibrate) navigator.vibrate(ms);
    },
    eventLine: function (line) {
      starpick.events.push(line);
      console.log(line);
    },
    firstFrame: function () {
      starpick.timing.firstFrame = performance.now();
      readyResolve();
    },
    frameTime: function (ms) {
      var frames = starpick.timing.frames;
      frames.push(ms);
      if (frames.length > 1800) frames.splice(0, frames.length - 1800);
    },
    commandDone: function (id, ok, text) {
      var waiting = commands.get(id);
      if (!waiting) return;
      commands.delete(id);
      if (ok) waiting.resolve(text);
      else waiting.reject(new Error(text));
    },
    placeTextInput: placeTextInput
  };

  Module.canvas = canvas;
  // The app decodes its own pictures and sounds: the loader need not decode
  // the package's files into the page's images and audio elements.
  Module.noImageDecoding = true;
  Module.noAudioDecoding = true;
  Module.preRun = (Module.preRun || []).concat([mountStorage]);
  Module.print = function (text) { console.log(text); };
  Module.printErr = function (text) { console.error(text); };
})();
