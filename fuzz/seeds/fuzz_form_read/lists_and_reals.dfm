object Form1: TForm
  object Button1: TBI_basebutton
    Width = 4
    Items.Strings = (
      'a'
      'b' #9
      7
      -1.5e+3
      $10
      ident
      ('nested' 2)
      {00FF})
  end
end
