// Minimal entry until the application frame lands.
const root = document.getElementById('app')
if (root) root.textContent = 'Orvane'
