// Genre texts as Scout's fit and filter and the song form's suggestions read
// them: one genre however it is spelt, named genres kept apart.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { genreNames, genreText, namesGenre } from '../../page/script/model/model-genres.js';


test('the spellings of hip-hop and of R&B each read as one genre', () => {
  const cases = [
    ['Hip-Hop', 'hiphop'], ['hip hop', 'hiphop'], ['HIPHOP', 'hiphop'], ['hip - hop', 'hiphop'], ['Emo hip-hop', 'emo hiphop'],
    ['R&B', 'rnb'], ['r & b', 'rnb'], ['RnB', 'rnb'], ['r n b', 'rnb'], ["R'n'B", 'rnb'], ['R’n’B', 'rnb'], ['r and b', 'rnb'],
    ['R&B-adjacent hip-hop', 'rnb adjacent hiphop'],
    // Not these: other words that hold the letters.
    ['trip-hop', 'trip hop'], ['chiphop', 'chiphop'], ['for and by', 'for and by'], ['randb', 'randb'], ['rb', 'rb'],
  ];
  for (const [input, expected] of cases) assert.equal(genreText(input), expected, input);
});

test('named genres are kept apart; other characters become one blank; letters of every script stay', () => {
  const cases = [
    ['Trap / R&B', 'trap | rnb', ['trap', 'rnb']],
    ['Pop/indie first; consider crossover', 'pop | indie first | consider crossover', ['pop', 'indie first', 'consider crossover']],
    ['late-night   rap', 'late night rap', ['late night rap']],
    ['Música  Urbana', 'música urbana', ['música urbana']],
    ['راب عربي', 'راب عربي', ['راب عربي']],
    ['', '', []],
    [' / , ', '', []],
    [null, '', []],
  ];
  for (const [input, text, names] of cases) {
    assert.equal(genreText(input), text, String(input));
    assert.deepEqual(genreNames(input), names, String(input));
  }
});

test('a name stands in a genre text only as whole words inside one named genre', () => {
  const tags = genreText('Hard trap, Melodic / rap; emo hip-hop');
  const cases = [['trap', true], ['hard trap', true], ['hiphop', true], ['emo hiphop', true], ['rap', true],
    ['melodic rap', false], ['trap melodic', false], ['tra', false], ['hop', false]];
  for (const [name, expected] of cases) assert.equal(namesGenre(tags, name), expected, name);
});
