// Loads the page xunit-viewer made in Chromium, as a person would open it,
// and prints its text once every test case is drawn: the viewer draws a
// suite's parts only once they are scrolled into sight.
//   node view.mjs PAGE.html CHROMIUM TESTS
import { chromium } from 'playwright-core';

const [page, executablePath, tests] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath, args: ['--disable-gpu', '--disable-background-networking'] });
try {
  const view = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  const problems = [];
  view.on('pageerror', (error) => problems.push(error.message));
  await view.goto('file://' + page);
  const deadline = Date.now() + 30000;
  let text = '';
  while (Date.now() < deadline) {
    text = await view.locator('body').innerText();
    if ((text.match(/classname = /g) || []).length >= Number(tests)) break;
    await view.mouse.wheel(0, 600);
    await view.waitForTimeout(100);
  }
  console.log(text);
  for (const problem of problems) console.error('page error: ' + problem);
  process.exitCode = problems.length ? 1 : 0;
} finally {
  await browser.close();
}
