// @vitest-environment jsdom
// The display policy runs the real sanitiser, which needs a standards DOM.
import { describe, expect, it } from 'vitest'
import { articleLinkTarget, articlePreview, filterArticleStyle, renderArticleHtml, toRichTextHtml } from './articleHtml'

describe('toRichTextHtml', () => {
  it.each([
    ['a heading, a blank line and a bold run', '# Title\n\nsome **bold** text', '<h1>Title</h1><p>some <strong>bold</strong> text</p>'],
    ['plain text with a less-than sign', 'a < b', '<p>a &lt; b</p>'],
    ['text that already holds a paragraph', '<p>kept *as is*</p>', '<p>kept *as is*</p>'],
    ['plain paragraphs and line breaks', 'one\ntwo\r\n\r\n\nthree  \n', '<p>one<br>two</p><p>three</p>'],
    ['lists of both kinds', '- a\n* b\n\n1. x\n2. y', '<ul><li>a</li><li>b</li></ul><ol><li>x</li><li>y</li></ol>'],
    ['a quote with two paragraphs', '> one\n> two\n>\n> three', '<blockquote><p>one<br>two</p><p>three</p></blockquote>'],
    ['a rule between paragraphs', 'up **x**\n\n---\n\ndown', '<p>up <strong>x</strong></p><hr><p>down</p>'],
    [
      'inline image, link, code, emphasis and strike',
      '**b** ![a`l](http://i/x.png) [t](https://e.org/?a=1&b=2) `c` ***s*** ~~d~~ *e*',
      '<p><strong>b</strong> <img src="http://i/x.png" alt="a&#96;l"> <a href="https://e.org/?a=1&amp;b=2" target="_blank" rel="noopener noreferrer">t</a> <code>c</code> <strong><em>s</em></strong> <s>d</s> <em>e</em></p>',
    ],
    ['blank text', '  \n ', ''],
  ])('%s', (_label, text, html) => {
    expect(toRichTextHtml(text)).toBe(html)
  })
})

describe('renderArticleHtml (the display policy)', () => {
  const cases: Array<[string, string, (html: string) => void]> = [
    ['a lone script shows nothing', '<script>alert(1)</script>', (h) => expect(h).toBe('')],
    ['a lone image shows the image', '<img src="https://cdn.example/a.png" alt="a">', (h) => expect(h).toBe('<img src="https://cdn.example/a.png" alt="a">')],
    ['a javascript: link loses its href', '<p><a href="javascript:alert(1)">x</a></p>', (h) => expect(h).toBe('<p><a>x</a></p>')],
    ['an in-app article link survives', '<p><a href="/article/42">x</a></p>', (h) => expect(h).toContain('href="/article/42"')],
    ['a data: image source goes', '<p>x<img src="data:image/png;base64,AAAA"></p>', (h) => expect(h).toBe('<p>x<img></p>')],
    ['an unknown element around a word shows the word', '<section>word</section>', (h) => expect(h).toBe('<p>word</p>')],
    [
      'a fixed overlay keeps only the harmless declarations',
      '<div style="position:fixed; z-index:9999; top:0; color: red; background-color: url(x)">Sign in</div>',
      (h) => expect(h).toBe('<div style="color: red">Sign in</div>'),
    ],
    ['handlers, forms and frames go with their content', '<p onclick="x()">a</p><form><input value="pw"></form><iframe src="https://e.org"></iframe>', (h) => expect(h).toBe('<p>a</p>')],
    ['data attributes go', '<p data-x="1" title="t">a</p>', (h) => expect(h).toBe('<p title="t">a</p>')],
    ['a video keeps its playing attributes', '<video controls preload="metadata" playsinline><source src="https://v/x.mp4" type="video/mp4"></video>', (h) => expect(h).toContain('<source src="https://v/x.mp4" type="video/mp4">')],
    ['markdown is converted before sanitising', '# T\n\n[x](javascript:void)', (h) => expect(h).toBe('<h1>T</h1><p><a target="_blank" rel="noopener noreferrer">x</a></p>')],
  ]
  it.each(cases)('%s', (_label, content, check) => check(renderArticleHtml(content)))
})

describe('filterArticleStyle', () => {
  it.each([
    ['text-align: center; position: absolute', 'text-align: center'],
    ['COLOR: blue; width: 100%;max-width:100%', 'color: blue; width: 100%; max-width: 100%'],
    ['background-color: url(https://t/x); display: block', 'display: block'],
    ['color: expression(alert(1))', ''],
    ['margin: 8px 0 /* x */', ''],
  ])('%s', (style, kept) => expect(filterArticleStyle(style)).toBe(kept))
})

describe('previews and links', () => {
  it('previews text only, never running what it parses, cut at 100', () => {
    expect(articlePreview('<p>Hi <b>there</b></p><script>alert(1)</script>')).toBe('Hi there')
    expect(articlePreview('# ' + '字'.repeat(120))).toBe('字'.repeat(100) + '...')
  })

  it.each([
    ['/article/9', { inApp: '/article/9' }],
    ['http://127.0.0.1:4101/article/9', { inApp: '/article/9' }],
    ['https://e.org/x', { outside: 'https://e.org/x' }],
    ['mailto:a@b.c', { outside: 'mailto:a@b.c' }],
    ['https://app.example.com/article/7', { inApp: '/article/7' }],
    ['/settings', null],
    ['tel:123', null],
  ])('link %s', (href, want) => expect(articleLinkTarget(href, 'https://app.example.com/', 'http://127.0.0.1:4101')).toEqual(want))
})
