// Reads JUnit XML files with junit2json, as a CI server's plug-in would, and
// prints each one's suite and test cases, a line each:
//   FILE suite NAME tests=N failures=N errors=N skipped=N
//   FILE case NAME passed|failure|error TYPE: MESSAGE
//   FILE case NAME skipped: MESSAGE
import { parse } from 'junit2json';
import { readFileSync } from 'node:fs';

for (const file of process.argv.slice(2)) {
  const report = await parse(readFileSync(file, 'utf8'));
  const suite = report.testsuite[0];
  console.log(`${file} suite ${suite.name} tests=${suite.tests} failures=${suite.failures} errors=${suite.errors} ` +
              `skipped=${suite.skipped}`);
  for (const test of suite.testcase) {
    if (test.skipped) {
      console.log(`${file} case ${test.name} skipped: ${test.skipped[0].message}`);
      continue;
    }
    const outcome = test.failure ? 'failure' : test.error ? 'error' : 'passed';
    const what = (test.failure || test.error || [])[0];
    console.log(`${file} case ${test.name} ${outcome}` + (what ? ` ${what.type}: ${what.message}` : ''));
  }
}
