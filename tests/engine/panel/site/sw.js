// Keeps the panel's script, style and pictures for offline use and serves them from its cache.
// Everything else (pages, check pages) goes to the network as usual.
"use strict";

const cacheName = "larkon-panel-1";
const files = ["/app.js", "/paste.js", "/style.css", "/img/mug.svg", "/img/shirt.svg", "/img/box.svg"];

self.addEventListener("install", event => {
  event.waitUntil(caches.open(cacheName).then(cache => cache.addAll(files)));
});

self.addEventListener("activate", event => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== cacheName) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener("fetch", event => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || !files.includes(url.pathname)) return;
  event.respondWith(caches.match(event.request).then(hit => hit ?? fetch(event.request)));
});
