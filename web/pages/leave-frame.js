'use strict';

// A page that must be the whole window (the session-ended page): when it is loaded inside a frame,
// the top window goes to it instead.
if (window.top !== window.self) {
  window.top.location.href = window.location.href;
}
