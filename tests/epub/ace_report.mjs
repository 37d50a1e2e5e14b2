// Reads the JSON report of Ace by DAISY on one book and tells its outcome and each
// violation (the document, the rule and its impact). Exit code 0 when the book passes with
// no violation of any impact, 1 otherwise.
//   node ace_report.mjs REPORT.json BOOK
import {readFileSync} from 'node:fs';

const [reportFile, book] = process.argv.slice(2);
const report = JSON.parse(readFileSync(reportFile, 'utf8'));
const found = [];
for (const document of report.assertions ?? []) {
  for (const v of document.assertions ?? []) {
    const test = v['earl:test'];
    found.push(
      `${document['earl:testSubject'].url}: ${test['dct:title']} (${test['earl:impact']})`,
    );
  }
}
const outcome = report['earl:result']['earl:outcome'];
console.log(`${book}: ${outcome}, ${found.length} violations`);
for (const f of found) console.log(`  ${f}`);
process.exit(outcome === 'pass' && found.length === 0 ? 0 : 1);
