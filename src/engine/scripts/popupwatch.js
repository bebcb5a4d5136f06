// Run at the start of every document of the window's view, in the engine's world. A headless
// browser draws the pop-ups of form fields (the list of a <select>, date, time and colour pickers,
// a datalist's suggestions) nowhere the view can show: they are kept from opening, and what the
// page asked for is left here for the view, which shows its own pop-up (see popup.js).
(function () {
  if (window !== window.top || window.__resolvistaPopups)
    return;
  var state = window.__resolvistaPopups = {request: null, element: null};
  var pickers = {date: 1, time: 1, 'datetime-local': 1, month: 1, week: 1, color: 1};

  function menuList(el) {
    return el instanceof HTMLSelectElement && !el.multiple && el.size <= 1 && !el.disabled;
  }
  function picker(el) {
    return el instanceof HTMLInputElement && pickers[el.type] === 1 && !el.disabled && !el.readOnly;
  }
  function suggesting(el) {
    return el instanceof HTMLInputElement && el.list && !el.disabled && !el.readOnly;
  }
  function ask(el, request) {
    var r = el.getBoundingClientRect();
    request.rect = {x: r.left, y: r.top, width: r.width, height: r.height};
    request.fontSize = parseFloat(getComputedStyle(el).fontSize) || 13;
    state.element = el;
    state.request = request;
  }
  function askList(el) {
    var items = [];
    function add(option, group) {
      items.push({text: (option.label || option.text).trim(), disabled: option.disabled || group,
                  index: option.index, group: false});
    }
    for (var i = 0; i < el.children.length; i++) {
      var child = el.children[i];
      if (child instanceof HTMLOptGroupElement) {
        items.push({text: child.label, disabled: true, index: -1, group: true});
        for (var j = 0; j < child.children.length; j++) {
          if (child.children[j] instanceof HTMLOptionElement)
            add(child.children[j], child.disabled);
        }
      } else if (child instanceof HTMLOptionElement) {
        add(child, false);
      }
    }
    ask(el, {kind: 'select', items: items, selected: el.selectedIndex});
  }
  function askSuggestions(el) {
    var typed = el.value.toLowerCase();
    var items = [];
    var options = el.list.options;
    for (var i = 0; i < options.length; i++) {
      var o = options[i];
      if (o.disabled || !o.value || o.value == el.value)
        continue;
      var label = o.label && o.label != o.value ? o.label : '';
      if (typed && o.value.toLowerCase().indexOf(typed) < 0 && label.toLowerCase().indexOf(typed) < 0)
        continue;
      items.push({text: o.value, label: label});
    }
    // None left: the suggestions shown close.
    ask(el, {kind: 'suggestions', items: items});
  }
  function askPicker(el) {
    ask(el, {kind: el.type, value: el.value, min: el.min, max: el.max});
  }
  // The button that opens a date or time picker is at the field's right end.
  function onPickerButton(el, e) {
    var r = el.getBoundingClientRect();
    var s = getComputedStyle(el);
    var end = r.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight);
    return e.clientX >= end - 1.6 * parseFloat(s.fontSize) - 4;
  }

  addEventListener('mousedown', function (e) {
    var el = e.target;
    if (e.button !== 0)
      return;
    if (menuList(el)) {
      e.preventDefault();
      el.focus();
      askList(el);
    } else if (suggesting(el) && document.activeElement === el) {
      askSuggestions(el);
    }
  }, true);
  addEventListener('click', function (e) {
    var el = e.target;
    if (picker(el) && (el.type == 'color' || onPickerButton(el, e))) {
      e.preventDefault();
      askPicker(el);
    }
  }, true);
  addEventListener('keydown', function (e) {
    var el = e.target;
    var alt = e.altKey && (e.key == 'ArrowDown' || e.key == 'ArrowUp');
    if (menuList(el) && (alt || e.key == 'F4' || e.key == ' ' || e.key == 'Enter')) {
      e.preventDefault();
      askList(el);
    } else if (picker(el) && (alt || e.key == 'F4' || (el.type == 'color' && (e.key == ' ' || e.key == 'Enter')))) {
      e.preventDefault();
      askPicker(el);
    } else if (suggesting(el) && e.key == 'ArrowDown' && !e.altKey) {
      e.preventDefault();
      askSuggestions(el);
    }
  }, true);
  addEventListener('focusout', function (e) {
    if (suggesting(e.target))
      ask(e.target, {kind: 'suggestions', items: []});
  }, true);
  addEventListener('input', function (e) {
    if (suggesting(e.target) && e.isTrusted)
      askSuggestions(e.target);
  }, true);
})();
