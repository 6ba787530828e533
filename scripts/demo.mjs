// The MCP client of scripts/demo.sh: starts the server (under Wine) with pipes, sends one JSON
// line per request and prints each request and the tool result it gets. Node built-ins only.
//
//   node scripts/demo.mjs <wine64> <server exe> <work folder>
import { spawn } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [wine, exe, work] = process.argv.slice(2);
// Wine shows the Linux file system as drive Z:.
const windowsPath = (path) => 'Z:' + path.replaceAll('/', '\\');

const server = spawn(wine, [exe], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: server.stdout });
const waiting = [];
lines.on('line', (line) => waiting.shift()?.(line));

let nextId = 0;
function request(method, params) {
  const message = { jsonrpc: '2.0', id: ++nextId, method, params };
  return new Promise((resolve, reject) => {
    waiting.push((line) => resolve(JSON.parse(line)));
    server.stdin.write(JSON.stringify(message) + '\n', (error) => error && reject(error));
  });
}

const show = (title, value) => console.log(`\n== ${title}\n${JSON.stringify(value, null, 2)}`);

async function tool(name, args, quiet = false) {
  if (!quiet) show(`request ${name}`, args);
  const reply = await request('tools/call', { name, arguments: args });
  if (reply.error) {
    show(`error of ${name}`, reply.error);
    throw new Error(`${name} failed: ${reply.error.message}`);
  }
  const result = reply.result.structuredContent;
  if (!quiet) show(`result of ${name} (isError ${reply.result.isError})`, result);
  return result;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until the job has finished; shows the first poll, every change of progress and the end.
async function pollJob(jobId) {
  let shown = '';
  for (;;) {
    const status = await tool('mml_job_status', { job_id: jobId }, true);
    const progress = status.progress
      ? `${status.stage} ${status.progress_percent}% ${status.status_text}`
      : status.status;
    if (status.status !== 'queued' && status.status !== 'running') {
      show(`result of mml_job_status (${status.status})`, status);
      return status;
    }
    if (progress !== shown) {
      console.log(`\n== poll mml_job_status {"job_id":"${jobId}"}: ${status.code}, ${progress}`);
      shown = progress;
    }
    await sleep(250);
  }
}

try {
  const exePath = windowsPath(join(work, 'apps', 'Quorlin.exe'));
  show('request initialize', { clientInfo: { name: 'quorlin-demo', version: '1.0' } });
  const init = await request('initialize', {
    protocolVersion: '2025-11-25',
    capabilities: {},
    clientInfo: { name: 'quorlin-demo', version: '1.0' },
  });
  show('result of initialize', init.result.serverInfo);
  server.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');

  await tool('mml_status', { exe_path: exePath });
  const preflight = await tool('mml_preflight', {
    input_paths: [windowsPath(join(work, 'data'))],
    exe_path: exePath,
  });
  const scanStart = await tool('mml_scan_start', { preflight_id: preflight.preflight_id });
  const scan = await pollJob(scanStart.job_id);
  // The user's choice: the first two reports of the list.
  const chosen = scan.available_reports.slice(0, 2);
  console.log(`\n== the user chooses ${JSON.stringify(chosen)}`);
  const parseStart = await tool('mml_parse_start', {
    scan_job_id: scanStart.job_id,
    reports: chosen,
    output_path: windowsPath(join(work, 'out')),
  });
  await pollJob(parseStart.job_id);

  console.log(`\n== files in ${join(work, 'out')}`);
  for (const name of readdirSync(join(work, 'out')).sort()) {
    console.log(`${name}  (${statSync(join(work, 'out', name)).size} bytes)`);
  }
} catch (error) {
  console.error(`[demo] ${error.message}`);
  process.exitCode = 1;
} finally {
  server.stdin.end();
}
