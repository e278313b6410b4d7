
    // ---- Overview ----

    const AVATAR_TINTS = { heartbreak: " violet", hiphopvox: " teal" };

    function featuredRow(record) {
      const own = entry(record.id);
      const rate = n(record.rate);
      // The platform is the artist's text and may read right to left.
      const line = html`${rate === null ? "—" : rate + "%"} ${rateKind(record)} · <bdi>${record.platform}</bdi>`;
      // By characters, so a name that starts with an emoji keeps it whole.
      const initials = Array.from(textOf(record.name)).slice(0, 2).join("").toUpperCase();
      const avatar = html`<span class="avatar${AVATAR_TINTS[record.id] || ""}" aria-hidden="true">${initials}</span>`;
      // Cut at its own end, also when it reads right to left; whole in the tooltip.
      const main = html`<div class="minimain"><strong class="oneline" dir="auto" title="${record.name}">${record.name}</strong><small>${line}</small></div>`;
      const pitch = html`<button type="button" class="btn sm" data-pitch="${record.id}" aria-label="Pitch ${record.name}">Pitch →</button>`;
      return html`<div class="minirow">${avatar}${main}${own ? statusTag(own.status) : ""}${pitch}</div>`;
    }

    function renderHome() {
      const counts = numbers();
      $("homeStats").innerHTML = statHTML([
        ["Playlist leads", fmt(state.playlists.length), "Unique curator records"],
        ["On your shortlist", fmt(counts.saved), "This release"],
        ["Pitches submitted", fmt(counts.sent), "Pending, placed or declined"],
        ["Placements", fmt(counts.accepted), "Marked accepted"],
      ]);
      $("homeFeatured").innerHTML = html`${FEATURED.map(playlist).filter(Boolean).map(featuredRow)}`;
    }
