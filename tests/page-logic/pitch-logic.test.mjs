// The pitch template and what the Pitch page's info card says.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { genreInSentence, holdsOwnPitch, makePitch, moodInSentence, pitchFacts, pitchGreeting, pitchNoticeText, pitchText, releaseTimingNotice } from '../../page/script/sections/pitch-logic.js';


function workspace(songFields = {}, artist = 'Vero Lanz') {
  storeReplace(starter());
  state.artist = artist;
  Object.assign(state.songs[0], songFields);
  return state;
}

const byId = (id) => state.playlists.find((p) => p.id === id);

test('the pitch with every song detail filled in', () => {
  workspace({ title: ' Night Drive ', url: 'https://open.spotify.com/track/abc', genre: 'Melodic rap', mood: 'dark, atmospheric', about: '  Written after a long night.  ' });
  assert.equal(
    makePitch(byId('heartbreak')),
    `Hey ${byId('heartbreak').curator},\n\n` +
      'I\'m Vero Lanz, an independent artist. I\'m reaching out about my song “Night Drive.” It\'s melodic rap: dark and atmospheric. Its emotional, melodic energy seems suited to your playlist.\n\n' +
      'A little about the track: Written after a long night.\n\n' +
      'Listen: https://open.spotify.com/track/abc\n\n' +
      'If it feels like a genuine match for your audience, I\'d appreciate your consideration. Thanks for listening!\n\n' +
      '— Vero Lanz',
  );
});

test('empty song details become bracketed placeholders, and the pitch still begins with the greeting', () => {
  workspace({ title: '  ', url: '', genre: '', mood: '', about: '' }, '   ');
  const text = makePitch(byId('fog'));
  assert.equal(
    text,
    `Hey ${byId('fog').curator},\n\n` +
      'I\'m [Artist name], an independent artist. I\'m reaching out about my song “[Song title].” It\'s hip-hop: independent energy. I think its hip-hop sound may fit your playlist.\n\n' +
      'Listen: [Spotify song URL]\n\n' +
      'If it feels like a genuine match for your audience, I\'d appreciate your consideration. Thanks for listening!\n\n' +
      '— [Artist name]',
  );
  assert.ok(!text.includes('\r'));
  assert.ok(!text.endsWith('\n'));
  assert.ok(text.startsWith('Hey'));
});

test('the greeting: the curator, or the playlist\'s team for an empty or anonymous curator', () => {
  const cases = [
    [{ name: 'Purple Hour', curator: 'Lavender Tape' }, 'Hey Lavender Tape,'],
    [{ name: 'Purple Hour', curator: '' }, 'Hey Purple Hour team,'],
    [{ name: 'Vox Underground', curator: 'Independent curator' }, 'Hey Vox Underground team,'],
    [{ name: 'Vox', curator: 'independent curator' }, 'Hey independent curator,'],
  ];
  for (const [playlist, expected] of cases) assert.equal(pitchGreeting(playlist), expected);
  workspace();
  assert.ok(makePitch(byId('hiphopvox')).startsWith('Hey Vox Underground team,\n\n') || makePitch(byId('hiphopvox')).startsWith(`Hey ${byId('hiphopvox').name} team,\n\n`));
});

test('the reference sentence: four playlists have their own, others name the genre as a sentence writes it', () => {
  workspace({ genre: 'Pop crossover' });
  const sentence = (id) => makePitch({ ...byId('fog'), id }).split('\n\n')[1].replace(/^.*?It's [^.]*\. /, '');
  assert.equal(sentence('rizing'), 'I know your focus includes pop and indie, and wanted to ask if this has a place in your hip-hop or crossover selections.');
  assert.equal(sentence('heartbreak'), 'Its emotional, melodic energy seems suited to your playlist.');
  assert.equal(sentence('hiphopday'), 'I thought its atmosphere might suit your emo-hip-hop selections.');
  assert.equal(sentence('hiphopvox'), 'I thought its underground rap and trap influences might fit your coverage.');
  assert.equal(sentence('fog'), 'I think its pop crossover sound may fit your playlist.');
  assert.equal(sentence('toString'), 'I think its pop crossover sound may fit your playlist.');
  workspace();
  assert.match(makePitch(byId('fog')), /It's melodic rap: dark and atmospheric\. I think its melodic rap sound may fit your playlist\./);
});

test('an about of blanks alone still adds its paragraph, as the template says', () => {
  workspace({ about: '   ' });
  assert.ok(makePitch(byId('fog')).includes('\n\nA little about the track: \n\n'));
});

test('the text area shows the artist\'s own text once there is one, an empty one included', () => {
  workspace();
  const fog = byId('fog');
  assert.equal(pitchText(fog, undefined), makePitch(fog));
  assert.equal(pitchText(fog, { customPitch: null }), makePitch(fog));
  assert.equal(pitchText(fog, { customPitch: '' }), '');
  assert.equal(pitchText(fog, { customPitch: 'Mine' }), 'Mine');
});

test('the info card\'s facts and notice', () => {
  workspace();
  assert.deepEqual(pitchFacts(byId('heartbreak')), [['Playlist followers', '2,053'], ['Approval rate', '72%'], ['Review fee', '$9.00']]);
  assert.deepEqual(pitchFacts({ reachLabel: '', followers: null, rate: null, rateType: 'unknown', cost: null }), [['Audience', '—'], ['Published rate', 'Unknown'], ['Review fee', 'At checkout']]);
  assert.deepEqual(pitchFacts({ reachLabel: 'X', followers: 1, rate: 5, rateType: 'share', cost: 0 })[1], ['Share / support', '5%']);
  assert.equal(pitchNoticeText({ note: '', rateType: 'approval' }), 'Ask for independent playlist evaluation.');
  assert.equal(pitchNoticeText({ note: 'Mind the rules.', rateType: 'share' }), 'Mind the rules. “Share” is not the same as a playlist placement.');
});

test('the pitch links to the song without tracking parameters', () => {
  workspace({ url: 'https://open.spotify.com/track/abc?si=9f8e7d&utm_source=copy-link' });
  assert.ok(makePitch(byId('fog')).includes('\n\nListen: https://open.spotify.com/track/abc\n\n'));
});

test('timing: a notice from less than 7 days before release day on, none without a date', () => {
  const day = '2026-03-04';
  const cases = [
    ['2026-03-11', ''],
    ['2026-03-10', 'Out in 6 days — curators plan ahead, so a pitch sent at least 7 days before release day has the best chance.'],
    ['2026-03-04', 'Out today — curators plan ahead, so a pitch sent at least 7 days before release day has the best chance.'],
    ['2026-02-26', 'Out since 6 days — curators plan ahead and favour new releases, so say why this song fits their list now.'],
    ['', ''],
    [undefined, ''],
  ];
  for (const [releaseDate, text] of cases) assert.equal(releaseTimingNotice({ releaseDate }, day), text, String(releaseDate));
  assert.equal(releaseTimingNotice(undefined, day), '');
});

test('the artist\'s own words: a typed pitch, not one that reads as the template', () => {
  workspace();
  const fog = byId('fog');
  assert.equal(holdsOwnPitch(fog, { customPitch: null }), false);
  assert.equal(holdsOwnPitch(fog, { customPitch: makePitch(fog) }), false);
  assert.equal(holdsOwnPitch(fog, { customPitch: makePitch(fog) + '!' }), true);
  assert.equal(holdsOwnPitch(fog, { customPitch: '' }), true);
});

test('the pitch reads as written English for any genre and mood list', () => {
  const genres = [['R&B', 'R&B'], ['Neo-Soul', 'Neo-Soul'], ['Melodic rap', 'melodic rap'], ['Hip-hop', 'hip-hop'], ['UK drill', 'UK drill'],
    ['trap', 'trap'], ['', 'hip-hop'], ['  ', 'hip-hop']];
  for (const [genre, expected] of genres) assert.equal(genreInSentence(genre), expected, genre);
  const moods = [['late-night, warm, neo-soul chords, falsetto hook', 'late-night, warm, neo-soul chords and falsetto hook'],
    ['dark, atmospheric', 'dark and atmospheric'], ['dreamy', 'dreamy'], [' , ', ''], ['moody; slow', 'moody and slow']];
  for (const [mood, expected] of moods) assert.equal(moodInSentence(mood), expected, mood);
});
