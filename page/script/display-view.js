
    // ---- Display helpers that reach the document: lookup, toast, clipboard ----

    let toastTimer = null;

    const TOAST_MS = 3000;

    function $(id) {
      return document.getElementById(id);
    }

    // Whether the toast on screen says something was saved.
    let toastSaysSaved = false;

    function toast(text, saysSaved = false) {
      const box = $("toast");
      box.textContent = text;
      box.classList.add("show");
      toastSaysSaved = saysSaved;
      clearTimeout(toastTimer);
      toastTimer = setTimeout(() => box.classList.remove("show"), TOAST_MS);
    }

    // A save that fails takes back what a toast said about it.
    function withdrawSavedToast() {
      if (!toastSaysSaved) return;
      toastSaysSaved = false;
      clearTimeout(toastTimer);
      $("toast").classList.remove("show");
    }

    // The song link is the thing most often copied; a placeholder in square
    // brackets means the artist has not filled it in yet.
    async function clip(value) {
      const text = textOf(value);
      if (!text || text.startsWith("[")) {
        toast("Add your Spotify song link in Setup first.");
        return;
      }
      if (navigator.clipboard && window.isSecureContext) {
        try {
          await navigator.clipboard.writeText(text);
          toast("Copied to clipboard");
          return;
        } catch {
          // Refused (no permission, page not focused): the older way may still work.
        }
      }
      const area = document.createElement("textarea");
      area.value = text;
      area.setAttribute("readonly", "");
      area.style.position = "fixed";
      area.style.left = "-10000px";
      area.style.top = "0";
      document.body.appendChild(area);
      let copied = false;
      try {
        area.select();
        copied = document.execCommand("copy");
      } catch {
        copied = false;
      }
      area.remove();
      toast(copied ? "Copied to clipboard" : "Select and copy the text manually");
    }

    // The markup each element was last given: an element whose markup is
    // the same again is left as it is, so the browser lays out only what
    // changed, and the focus inside it stays where it was.
    const shownMarkup = new WeakMap();

    function showMarkup(element, markup) {
      const text = String(markup);
      if (shownMarkup.get(element) === text) return;
      element.innerHTML = text;
      shownMarkup.set(element, text);
    }

    // A list of elements (the rows of a table body) shown from one markup
    // each, in order. An element whose markup is the same again is kept
    // where it is, with an opened part and the focus inside it; only new or
    // changed ones are made, all at once.
    function showEach(list, markups) {
      const texts = markups.map(String);
      // Equal markup twice keeps two elements.
      const shown = new Map();
      for (const element of list.children) {
        const text = shownMarkup.get(element);
        if (shown.has(text)) shown.get(text).push(element);
        else shown.set(text, [element]);
      }
      const order = texts.map((text) => (shown.has(text) && shown.get(text).shift()) || null);
      // Parsed where they will stand, so that rows are read as rows.
      const holder = document.createElement(list.tagName);
      holder.innerHTML = html`${markups.filter((markup, at) => order[at] === null)}`;
      const made = [...holder.children];
      texts.forEach((text, at) => {
        if (order[at] === null) order[at] = made.shift();
        shownMarkup.set(order[at], text);
      });
      const kept = new Set(order);
      for (const element of [...list.children]) if (!kept.has(element)) element.remove();
      let next = list.firstElementChild;
      for (const element of order) {
        if (element === next) next = next.nextElementSibling;
        else list.insertBefore(element, next);
      }
    }

    const DOWNLOAD_RELEASE_MS = 1800;

    // Saves a text as a file in the browser's downloads, stored as UTF-8.
    function download(name, content, type) {
      const address = URL.createObjectURL(new Blob([content], { type }));
      const link = document.createElement("a");
      link.href = address;
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      // The browser may still be reading the file right after the click.
      setTimeout(() => URL.revokeObjectURL(address), DOWNLOAD_RELEASE_MS);
    }
