// Import boundaries of the web app (npm run check:boundaries). Layers: the entry → app/ →
// feature folders → models/, ui/, platform/, core/. Nothing imports upwards, features meet only
// through each other's index.ts, and there are no import circles.
const LOWER = '^web/(core|ui|platform|models|locales)/'

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      severity: 'error',
      comment: 'Import circles are not allowed: break the circle by moving the shared part down a layer.',
      from: { path: '^web/' },
      to: { circular: true },
    },
    {
      name: 'core-imports-no-feature',
      severity: 'error',
      comment: 'core/ is plumbing no feature owns: it may import only core/, platform/, models/ and the catalogue loader. Register what it needs at start-up instead.',
      from: { path: '^web/core/' },
      to: { path: '^web/', pathNot: ['^web/(core|platform|models|locales)/'] },
    },
    {
      name: 'ui-imports-only-core',
      severity: 'error',
      comment: 'The ui/ kit imports only core/ and its own files; pass data in as props or through a core/ provider.',
      from: { path: '^web/ui/' },
      to: { path: '^web/', pathNot: ['^web/(ui|core)/'] },
    },
    {
      name: 'models-and-platform-stay-below',
      severity: 'error',
      comment: 'models/ and platform/ import no feature, no frame and no kit.',
      from: { path: '^web/(models|platform)/' },
      to: { path: '^web/', pathNot: ['^web/$1/'] },
    },
    {
      name: 'features-meet-through-index',
      severity: 'error',
      comment: "A feature reaches another only through that feature's index.ts.",
      from: { path: '^web/([^/]+)/', pathNot: ['^web/(core|ui|platform|models|locales)/'] },
      to: { path: '^web/[^/]+/', pathNot: ['^web/$1/', '^web/[^/]+/index\\.ts$', '^web/app/', LOWER] },
    },
    {
      name: 'only-the-entry-imports-app',
      severity: 'error',
      comment: 'app/ is the top floor: only the entry module (web/main.ts) imports it.',
      from: { path: '^web/', pathNot: ['^web/main\\.ts$', '^web/app/'] },
      to: { path: '^web/app/' },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: ['node_modules', '^web/public/'] },
    tsConfig: { fileName: 'tsconfig.json' },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: ['.ts', '.vue', '.js', '.json'] },
  },
}
