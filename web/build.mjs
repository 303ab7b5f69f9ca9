// Bundles the pages into build/web/ beside the match core's WebAssembly
// build (build-wasm/bin/zfcore.*, made by scripts/build-cores).
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(fileURLToPath(import.meta.url));
const root = dirname(web);
const out = process.env.WEB_OUT ?? join(root, 'build', 'web');
const core = process.env.WEB_CORE ?? join(root, 'build-wasm', 'bin');

// Old chunks go: their names change with their contents.
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
await build({
  entryPoints: [join(web, 'src', 'main.ts')],
  bundle: true,
  format: 'esm',
  target: 'es2020',
  minify: true,
  sourcemap: false,
  splitting: true,
  outdir: out,
  entryNames: 'app',
  chunkNames: 'chunk-[hash]',
  logLevel: 'warning',
});
for (const f of ['index.html', 'style.css'])
  copyFileSync(join(web, f), join(out, f));
for (const f of ['zfcore.mjs', 'zfcore.wasm']) {
  if (!existsSync(join(core, f))) {
    console.error(`web: ${join(core, f)} is missing; build the match core first (scripts/build-cores)`);
    process.exit(1);
  }
  copyFileSync(join(core, f), join(out, f));
}
// The server sends NAME.gz for NAME to a browser that takes gzip; it never
// compresses by itself.
for (const f of readdirSync(out)) writeFileSync(join(out, `${f}.gz`), gzipSync(readFileSync(join(out, f)), { level: 9 }));
