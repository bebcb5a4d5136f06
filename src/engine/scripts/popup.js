// The pop-up a form field of the page asked for (see popupwatch.js), and the answer to it.
// args: {answer: false}: gives {request} (null when none is waiting) and forgets it.
// args: {answer: true, index} chooses that option of the list; {answer: true, value} sets the field's
// value. The page gets the input and change events a choice in its own pop-up gives.
(function (args) {
  var state = window.__resolvistaPopups;
  if (!state)
    return {request: null};
  if (!args.answer) {
    var request = state.request;
    state.request = null;
    return {request: request};
  }
  var el = state.element;
  if (!el || !el.isConnected)
    return {changed: false};
  var before = el.value;
  if (args.index !== undefined) {
    if (el.selectedIndex == args.index)
      return {changed: false};
    el.selectedIndex = args.index;
  } else {
    el.value = args.value;
  }
  el.focus();
  el.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
  if (el.value != before || args.index !== undefined)
    el.dispatchEvent(new Event('change', {bubbles: true}));
  return {changed: true};
})
