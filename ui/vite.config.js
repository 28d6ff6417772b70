import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

const page = (name) => fileURLToPath(new URL(name, import.meta.url))

// The program embeds dist/ as a fixed file set: index.html, pip.html and
// assets/{main,pip,modulepreload-polyfill}-<hash>.{js,css}. The entry names
// below give the asset stems.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  server: { host: 'localhost', port: 5175, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Everything the page needs must be in the bundle; nothing is inlined
    // as data URLs so the file set stays the same whatever the sources hold.
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    sourcemap: false,
    rollupOptions: {
      input: {
        main: page('./index.html'),
        pip: page('./pip.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
})
